// The main window's entry module, the page's only module script. A module's imports run one after another, each after
// its own imports, so this list is the start order: the frame (app.js: start-up, modes and tabs, the settings' copy and
// its saving), the views (start_views.js), then the tabs and boxes that hook into them, each starting when its module
// runs: snapshots, the Source and Show on tabs, the console boxes and the debug tab. The features that talk to the
// maker's service (one module each, tesmir_*.js) and the dubbing (tesmir-dub.js) are started below, in this order,
// once all of those have run. Every fact they show comes from a command and every change goes out through one.
import './app.js';
import './start_views.js';
import './snap_tab.js';
import './outputs.js';
import './consoles.js';
import './xbox.js';
import './ps5.js';
import './debug_tab.js';
import {startSignInGate} from './tesmir_gate.js';
import {startUpdateBar} from './tesmir_update_bar.js';
import {startForcedUpdate} from './tesmir_forced_update.js';
import {startContentPack} from './tesmir_content.js';
import {startGuideTabs} from './tesmir_guide.js';
import {startNewVersionChanges} from './tesmir_changes.js';
import {startSupport} from './tesmir_support.js';
import {startPoll} from './tesmir_poll.js';
import {startSubtitlesLook} from './tesmir_subtitles.js';
import {startMapPane} from './tesmir_map.js';
import {startSectionReset} from './tesmir_reset.js';
import {startPs5Box} from './tesmir_ps5.js';
import {startSourceTabs} from './tesmir_source_tabs.js';
import {startPictureReset} from './tesmir_picture_reset.js';
import {startDub} from './tesmir-dub.js';

startSignInGate();
startUpdateBar();
startForcedUpdate();
startContentPack();
startGuideTabs();
startNewVersionChanges();
startSupport();
startPoll();
startSubtitlesLook();
startMapPane();
startSectionReset();
startPs5Box();
startSourceTabs();
startPictureReset();
startDub();
