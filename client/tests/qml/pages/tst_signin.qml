import QtQuick
import QtTest
import org.mervale.rovending
import rovending.mock

// The token page, the account-id page (sign-in and public lookup) and the internet connection page.
TestCase {
    id: testCase
    name: "SignIn"
    width: 1600
    height: 900
    when: windowShown
    visible: true

    property Component mainComponent: Qt.createComponent("qrc:/Main.qml")

    function makeRoot(setup) {
        Rovend.reset();
        if (setup)
            setup();
        const root = createTemporaryObject(mainComponent, testCase);
        verify(root, mainComponent.errorString());
        tryVerify(() => root.stackView.currentItem !== null && !root.stackView.busy, 30000);
        return root;
    }
    function push(root, name, properties) {
        root.stackView.push(root.page(name), properties);
        tryVerify(() => root.stackView.depth === 2 && !root.stackView.busy, 30000);
        return root.stackView.currentItem;
    }

    function test_tokenPageBackKeepsTheOfferAndSuccessClearsIt() {
        const root = makeRoot();
        const page = push(root, "PSNTokenDialog", { expired: false });
        compare(page.title, "Setup Automatic PSN Remote Connection");
        verify(Rovend.settings.remotePlayAsk, "set on showing");
        compare(Rovend.callsNamed("openPsnLink").length, 1);
        compare(page.psnurl, Rovend.psnLink);
        verify(page.buttonVisible);
        verify(!page.buttonEnabled);
        compare(root.Window.activeFocusItem.objectName, "pasteButton");
        // The address went to the clipboard: the paste button brings it into the field.
        keyClick(Qt.Key_Return);
        compare(page.urlField.text, Rovend.psnLink);
        verify(page.buttonEnabled);
        mouseClick(findChild(page, "backButton"));
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
        verify(Rovend.settings.remotePlayAsk, "left without success");

        const again = push(root, "PSNTokenDialog", { expired: true });
        compare(again.title, "Credentials Expired: Refresh PSN Remote Connection");
        again.urlField.text = "  https://redirect.example/?code=abc  ";
        keyClick(Qt.Key_Menu);
        compare(Rovend.callsNamed("initPsnAuth")[0].args, ["https://redirect.example/?code=abc"]);
        tryVerify(() => again.logPrompt.opened, 30000);
        Rovend.lastCallback("exchanging", false, false);
        verify(Rovend.settings.remotePlayAsk);
        Rovend.lastCallback("stored", true, true);
        verify(!Rovend.settings.remotePlayAsk, "a success clears the offer");
        compare(again.logPrompt.log, "exchanging\nstored\n");
        keyClick(Qt.Key_Return);
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
    }

    function test_loginRedirectDoneAndError() {
        const root = makeRoot();
        let found = [];
        const page = push(root, "PSNLoginDialog", { login: true, callback: (id) => found.push(id) });
        compare(page.title, "PSN Login");
        verify(page.buttonVisible);
        verify(!Rovend.settings.remotePlayAsk, "the account-id page leaves the offer alone");
        page.urlField.text = " https://redirect.example/?code=1 ";
        keyClick(Qt.Key_Menu);
        verify(page.submitting);
        verify(!page.buttonEnabled);
        compare(Rovend.callsNamed("handlePsnLoginRedirect")[0].args, ["https://redirect.example/?code=1"]);
        Rovend.psnLoginAccountIdError("bad <i>code</i>");
        verify(!page.submitting);
        compare(page.errorText, "bad <i>code</i>");
        verify(findChild(page, "loginErrorHeader").visible);
        keyClick(Qt.Key_Menu);
        Rovend.psnLoginAccountIdDone("DDDDDDDDDDA=");
        compare(found, ["DDDDDDDDDDA="]);
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
    }

    function test_publicLookup_data() {
        return [
            { tag: "found", answer: '{"encoded_id":"AAAAAAAAAAA="}', found: "AAAAAAAAAAA=", message: "" },
            { tag: "service error", answer: '{"error":"<b>no such user</b>"}', found: null, message: "Error: <b>no such user</b>!" },
            { tag: "not eight bytes", answer: '{"encoded_id":"AAAA"}', found: null, message: "Error: the account id is not valid!" },
            { tag: "not base64", answer: '{"encoded_id":"AAAAAAAAA!A="}', found: null, message: "Error: the account id is not valid!" },
            { tag: "not json", answer: 'oops', found: null, message: "Error: the lookup service's answer is not readable!" },
            { tag: "too long", answer: '{"error":"' + "x".repeat(70000) + '"}', found: null, message: "Error: the answer is too long!" },
        ];
    }
    function test_publicLookup(data) {
        const root = makeRoot(() => { Rovend.settings.psnLookupUrl = LookupServer.url; });
        let found = [];
        const page = push(root, "PSNLoginDialog", { login: false, callback: (id) => found.push(id) });
        verify(!page.buttonVisible);
        compare(root.Window.activeFocusItem.objectName, "userField");
        verify(!page.userField.readOnly, "editable at once");
        LookupServer.answer = data.answer;
        const before = LookupServer.requests;
        page.userField.text = " name with space&more ";
        keyClick(Qt.Key_Return);
        tryVerify(() => LookupServer.requests === before + 1, 10000);
        compare(LookupServer.lastTarget, "/search.php?username=name%20with%20space%26more");
        if (data.found) {
            tryVerify(() => found.length === 1, 10000);
            compare(found[0], data.found);
            tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
            return;
        }
        tryVerify(() => page.lookupText !== "", 10000);
        compare(page.lookupText, data.message);
        verify(page.submitButton.enabled, "another try is allowed");
        compare(found.length, 0);
    }

    function test_publicLookupRefusesPlainHttpAndEmptyNames() {
        const root = makeRoot(() => { Rovend.settings.psnLookupUrl = LookupServer.url.replace("https:", "http:"); });
        const page = push(root, "PSNLoginDialog", { login: false, callback: (id) => {} });
        const before = LookupServer.requests;
        page.userField.text = "   ";
        page.lookup();
        compare(page.lookupText, "");
        page.userField.text = "user";
        page.lookup();
        compare(page.lookupText, "Error: the lookup service's address is not an https address!");
        Rovend.settings.psnLookupUrl = "";
        page.lookup();
        compare(page.lookupText, "Error: the lookup service's address is not an https address!", "nothing new is tried");
        verify(findChild(page, "noPsnService").visible);
        verify(!page.userField.visible);
        wait(100);
        compare(LookupServer.requests, before);
    }

    // A build without the account's services: the pages say so and offer no form that cannot work.
    function test_pagesOfABuildWithoutServices_data() {
        return [
            { tag: "sign-in", page: "PSNLoginDialog", props: { login: true }, signIn: false, lookup: "https://127.0.0.1:1",
              text: "This build has no PSN sign-in service: enter the account ID (Base64) on the previous page by hand." },
            { tag: "lookup", page: "PSNLoginDialog", props: { login: false }, signIn: true, lookup: "",
              text: "This build has no PSN lookup service: enter the account ID (Base64) on the previous page by hand." },
            { tag: "token", page: "PSNTokenDialog", props: { expired: false }, signIn: false, lookup: "",
              text: "This build has no PSN sign-in service, so remote play over the internet cannot be set up." },
        ];
    }
    function test_pagesOfABuildWithoutServices(data) {
        const root = makeRoot(() => {
            Rovend.psnSignInAvailable = data.signIn;
            Rovend.settings.psnLookupUrl = data.lookup;
        });
        const page = push(root, data.page, Object.assign({ callback: (id) => {} }, data.props));
        compare(page.noServiceText, data.text);
        verify(findChild(page, "noPsnService").visible);
        compare(Rovend.callsNamed("openPsnLink").length, 0, "no sign-in address opened");
        verify(!page.buttonVisible);
        if (page.userField)
            verify(!page.userField.visible);
        verify(!page.urlField.visible);
        keyClick(Qt.Key_Escape);
        tryVerify(() => root.stackView.depth === 1 && !root.stackView.busy, 30000);
    }
}
