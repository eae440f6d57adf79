// Western digits written as Persian ones, for the texts of the maker's-service features (tesmir_*.js, tesmir-dub.js),
// which are all in Persian.
export const tsFaDigits = (s) => String(s).replace(/[0-9]/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]);
