// pages-version: 42
// requires-app: 1.0.0
// Pages of GTA VI: the big words, the pause menu and its tabs, the notices, the photo mode, places and buttons.
// Each page is tied to one of the switches declared below; the player turns them on and off in the settings.

const WEAPON_WHEEL = false;  // the weapon wheel's page and switch, not shown in this version

const SWITCHES = [
  ['wasted', 'Wasted and Busted', 'The big “wasted” when you die and “busted” when you\'re arrested.', ''],
  ['mission_failed', 'Mission failed', 'The “failed” page when a mission is lost: its reason and buttons.', 'wasted'],
  ['pause_map_index', 'Map index', 'The map\'s list on the left: Personal, Story, Robberies and the rest.', 'pause_map'],
  ['pause_map_box', 'Map place box', 'The box of the place or mission under the cursor, drawn again under it.',
   'pause_map'],
  ['pause_map_buttons', 'Map buttons',
   'The map\'s buttons at the bottom right: Recenter, 2D view, Add marker and the rest.', 'pause_map'],
  ['pause_home', 'First page and Game page',
   'The menu\'s first page (Map, Game, Store, Help…), saving and loading, and their questions.', 'pause_menu'],
  ['pause_map', 'Map', 'The objective card at the top left of the map.', 'pause_menu'],
  ['pause_brief', 'Brief', 'The Brief tab: what was said, help texts and objectives so far.', 'pause_menu'],
  ['pause_jason_lucia', 'Jason & Lucia', 'The Jason & Lucia tab.', 'pause_menu'],
  ['pause_progress', 'Progress and stats', 'The Progress tab\'s cards and the stats pages.', 'pause_menu'],
  ['pause_help', 'Help pages', 'The Help menu\'s pages: Basics, Inventory, Vehicles and the rest.', 'pause_menu'],
  ['pause_settings', 'Settings pages', 'The settings: controls, display, audio and the rest.', 'pause_menu'],
  ['pause_tabs', 'Tab names', 'The row of tabs at the top of every page.', 'pause_menu'],
  ['game_notices', 'Game notices', 'Translate the game\'s notices, like “Controller disconnected”.', ''],
  ['photo_mode', 'Photo mode', 'The photo mode\'s panel: its settings and their descriptions.', ''],
  ['place_lookup', 'Looking for a place',
   'Looking round for places while driving or walking: the card of the place in view, its actions and the legend.', ''],
  ['buttons', 'Buttons', 'The buttons at the bottom right, wherever they show: each icon with its word.', ''],
];

for (const [id, name, about, inherits] of SWITCHES) {
  pages.option({ id, name, about, on: true, inherits });
}
if (WEAPON_WHEEL) pages.option({ id: 'weapon_wheel', name: 'Weapon wheel', about: 'The weapon wheel.', on: true });

// The screens' readers come with the frame functions; until then no page reports itself present.
const notYet = () => null;

pages.add({ id: 'gta6_wasted', option: 'wasted', present: notYet, read: notYet });
pages.add({ id: 'gta6_busted', option: 'wasted', present: notYet, read: notYet });
pages.add({ id: 'gta6_failed', option: 'mission_failed', hold: { rereadMs: 1500 }, present: notYet, read: notYet,
            reread: notYet });
pages.add({
  id: 'gta6_pause',
  option: 'pause_menu',
  anyOf: ['pause_home', 'pause_map', 'pause_brief', 'pause_jason_lucia', 'pause_progress', 'pause_help',
          'pause_settings', 'pause_tabs', 'pause_map_index', 'pause_map_box', 'pause_map_buttons'],
  hold: { follow: 'menu', content: { x: 0, y: 0.1, w: 1, h: 0.83 }, buttons: { x: 0.45, y: 0.935, w: 0.535, h: 0.05 } },
  present: notYet,
  read: notYet,
});
pages.add({ id: 'gta6_controller', option: 'game_notices', present: notYet, read: notYet });
pages.add({
  id: 'gta6_photo',
  option: 'photo_mode',
  hold: { follow: 'menu', content: { x: 0.012, y: 0.08, w: 0.28, h: 0.47 },
          buttons: { x: 0.01, y: 0.93, w: 0.35, h: 0.06 } },
  present: notYet,
  read: notYet,
});
pages.add({ id: 'gta6_lookup', option: 'place_lookup', present: notYet, read: notYet });
pages.add({ id: 'gta6_buttons', option: 'buttons', alongside: true, present: notYet, read: notYet });
if (WEAPON_WHEEL) pages.add({ id: 'gta6_weapon_wheel', option: 'weapon_wheel', present: notYet, read: notYet });
