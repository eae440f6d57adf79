pragma Singleton
import QtQuick

// Stand-in of the back-end singleton: the properties and signals the pages use, every invokable recorded in `calls`
// with its arguments. `reset()` gives each test a fresh back-end state.
QtObject {
    id: backend

    enum PsnConnectState {
        NotStarted, WaitingForInternet, InitiatingConnection, LinkingConsole, RegisteringConsole, RegistrationFinished,
        DataConnectionStart, DataConnectionFinished, ConnectFailed, ConnectFailedStart, ConnectFailedConsoleUnreachable
    }

    property RovendWindow window: RovendWindow {}
    property MockSettings settings: MockSettings {}
    property QtObject session: null
    property var controllers: []
    property bool discoveryEnabled: true
    property var hosts: []
    property var hiddenHosts: []
    property bool autoConnect: false
    property int connectState: 0
    // The controller mapping edit.
    property var currentControllerMapping: []
    property string currentControllerType: ""
    property bool controllerMappingInProgress: false
    property bool controllerMappingAltered: false
    property bool controllerMappingDefaultMapping: false
    property bool enableAnalogStickMapping: false
    property bool psnSignInAvailable: true
    property var calls: []
    // Answers of the invokables that return one.
    property bool registerResult: true
    property string psnLink: "https://auth.example/authorize?client=1"
    // The last callback handed to a long operation.
    property var lastCallback: null

    signal sessionError(string title, string text)
    signal sessionPinDialogRequested()
    signal sessionStopDialogRequested()
    signal showPsnView()
    signal psnCredsExpired()
    signal error(string title, string text)
    signal registDialogRequested(string host, bool ps5, string duid)
    signal wakeupStartInitiated()
    signal wakeupStartFailed()
    signal psnLoginAccountIdDone(string accountId)
    signal psnLoginAccountIdError(string error)
    signal controllerMappingButtonSelected(string button)
    signal controllerMappingSteamControllerSelected()

    property string placeboLink: "https://docs.example/renderer-options"

    // The window renders the profile's preset and zoom, as the real one takes them from the stored settings.
    function linkWindow() {
        window.videoPreset = Qt.binding(() => settings.videoPreset);
        window.ZoomFactor = Qt.binding(() => settings.sZoomFactor);
    }
    Component.onCompleted: linkWindow()

    function reset() {
        session = null;
        window = Qt.createQmlObject("import org.mervale.rovending; RovendWindow {}", backend);
        settings = Qt.createQmlObject("import org.mervale.rovending; MockSettings {}", backend);
        linkWindow();
        controllers = [];
        discoveryEnabled = true;
        hosts = [];
        hiddenHosts = [];
        autoConnect = false;
        connectState = 0;
        currentControllerMapping = [];
        currentControllerType = "";
        controllerMappingInProgress = false;
        controllerMappingAltered = false;
        controllerMappingDefaultMapping = false;
        enableAnalogStickMapping = false;
        psnSignInAvailable = true;
        calls = [];
        registerResult = true;
        lastCallback = null;
    }
    function record(name, args) {
        calls = calls.concat([{ name: name, args: args }]);
    }
    function callsNamed(name) {
        return calls.filter(call => call.name === name);
    }
    function newSession() {
        return Qt.createQmlObject("import org.mervale.rovending; MockSession {}", backend);
    }

    function connectToHost(index, name) { record("connectToHost", name === undefined ? [index] : [index, name]); }
    function wakeUpHost(index) { record("wakeUpHost", [index]); }
    function deleteHost(index) { record("deleteHost", [index]); }
    function hideHost(mac, name) { record("hideHost", [mac, name]); }
    function refreshPsnToken() { record("refreshPsnToken", []); }
    function stopAutoConnect() { record("stopAutoConnect", []); }
    function autoRegister() { record("autoRegister", []); }
    function sessionGoHome() { record("sessionGoHome", []); }
    function stopSession(sleep) { record("stopSession", [sleep]); }
    function enterPin(pin) { record("enterPin", [pin]); }
    function registerHost(host, psnId, pin, consolePin, broadcast, target, callback) {
        record("registerHost", [host, psnId, pin, consolePin, broadcast, target]);
        lastCallback = callback;
        return registerResult;
    }
    function addManualHost(index, host) { record("addManualHost", [index, host]); }
    function setConsolePin(index, pin) { record("setConsolePin", [index, pin]); }
    function openPsnLink() { record("openPsnLink", []); return psnLink; }
    function initPsnAuth(url, callback) { record("initPsnAuth", [url]); lastCallback = callback; }
    function handlePsnLoginRedirect(url) { record("handlePsnLoginRedirect", [url]); }
    function psnCancel(flag) { record("psnCancel", [flag]); }
    function unhideHost(mac) { record("unhideHost", [mac]); }
    function openPlaceboOptionsLink() { record("openPlaceboOptionsLink", []); return placeboLink; }
    function createSteamShortcut(name, options, callback, dir) {
        record("createSteamShortcut", [name, options, dir]);
        lastCallback = callback;
    }
    function beginControllerMapping(reset) { record("beginControllerMapping", [reset]); }
    function controllerMappingSelectButton() { record("controllerMappingSelectButton", []); }
    function controllerMappingButtonQuit() { record("controllerMappingButtonQuit", []); }
    function updateButton(value, input, slot) { record("updateButton", [value, input, slot]); }
    function controllerMappingApply() { record("controllerMappingApply", []); }
    function controllerMappingReset() { record("controllerMappingReset", []); controllerMappingInProgress = false; }
    function controllerMappingQuit() { record("controllerMappingQuit", []); controllerMappingInProgress = false; }
}
