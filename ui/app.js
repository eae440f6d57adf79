// The main window's script. Start-up: the settings first (the native side takes this first call as the sign that
// the page is up), then the theme.
'use strict';

let cfg = null;

function applyTheme() {
  document.documentElement.dataset.theme = cfg && cfg.theme === 'light' ? 'light' : 'dark';
}

async function start() {
  try {
    cfg = await invoke('get_config', {});
  } catch (e) {
    console.error('get_config: ' + e);
    return;
  }
  I18N.setLang(cfg && typeof cfg.ui_lang === 'string' ? cfg.ui_lang : 'en');
  applyTheme();
  document.getElementById('app').hidden = false;
}

start();
