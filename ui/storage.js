// The main window's storage on this PC only (the browser's local storage), for what is no setting: a store that can't
// be read or written gives the defaults.
export function stored(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
export function store(key, value) {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // ignored: defaults are used
  }
}
