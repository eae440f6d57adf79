// What the maker's-service modules (tesmir_*.js) share: download sizes and shares in Persian, and the update's
// texts.
import {tsFaDigits} from './fa_digits.js';

// Bytes as megabytes in Persian digits with at most one decimal.
export const tsMegabytes = (bytes) => tsFaDigits(String(Math.round((Number(bytes) || 0) / 1048576 * 10) / 10)).replace('.', '٫');
// The share of a download, 0 without a total.
export const tsPercent = (got, total) => (total > 0 ? Math.min(100, Math.floor((got * 100) / total)) : 0);
export const TS_INSTALLING = 'در حال نصب… برنامه چند لحظهٔ دیگر دوباره باز می‌شود.';
export const TS_CHECKING = 'در حال بررسی نسخهٔ تازه…';
