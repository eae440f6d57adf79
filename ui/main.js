// The main window's entry module: the frame (app.js: start-up, modes and tabs, the settings' copy and its saving) and
// the views it starts, in this order: the settings panels with the Translator tab (panels.js), the game profiles
// (profiles.js) and the stage with the preview (preview.js). The views import one another's functions, so each one's
// wiring (its hooks, its elements' handlers, its events) is started here rather than when its module runs.
import './app.js';
import {wirePanels} from './panels.js';
import {wireProfiles} from './profiles.js';
import {wirePreview} from './preview.js';

wirePanels();
wireProfiles();
wirePreview();
