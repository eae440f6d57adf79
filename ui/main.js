// The main window's entry module, the page's only module script. A module's imports run one after another, each after
// its own imports, so this list is the start order: the frame (app.js: start-up, modes and tabs, the settings' copy and
// its saving), the views (start_views.js), then the tabs and boxes that hook into them, each starting when its module
// runs: snapshots, the Source and Show on tabs, the console boxes, the debug tab, the maker's service and the dubbing.
import './app.js';
import './start_views.js';
import './snap_tab.js';
import './outputs.js';
import './consoles.js';
import './xbox.js';
import './ps5.js';
import './debug_tab.js';
import './tesmir.js';
import './tesmir-dub.js';
