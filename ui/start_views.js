// Starts the main window's views in this order: the settings panels with the Translator tab (panels.js), the game
// profiles (profiles.js) and the stage with the preview (preview.js). The views import one another's functions, so
// each one's wiring (its hooks, its elements' handlers, its events) is started here, once all three have run, and
// before the tabs that main.js imports after this module.
import {wirePanels} from './panels.js';
import {wireProfiles} from './profiles.js';
import {wirePreview} from './preview.js';

wirePanels();
wireProfiles();
wirePreview();
