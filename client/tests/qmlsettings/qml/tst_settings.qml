import QtQuick
import QtTest
import org.mervale.rovending

// A settings page's round trip: a bool, an enum, a float and a render parameter written through the facade, read back
// and found in the stores.
TestCase {
    name: "SettingsPage"

    function test_round_trip() {
        var signalled = 0
        var settings = Rovend.settings
        settings.placeboChanged.connect(function() { signalled += 1 })

        settings.keyboardEnabled = false
        settings.disconnectAction = 1
        settings.hapticOverride = 1.5
        settings.placeboDebandIterations = 3

        compare(settings.keyboardEnabled, false)
        compare(settings.disconnectAction, 1)
        compare(settings.hapticOverride, 1.5)
        compare(settings.placeboDebandIterations, 3)
        compare(signalled, 1)

        compare(Store.profileValue("settings/keyboard_enabled"), "false")
        compare(Store.profileValue("settings/disconnect_action"), "sleep")
        compare(Store.profileValue("settings/haptic_override"), "1.5")
        compare(Store.renderValue("placebo_settings/deband_iterations"), "3")
    }

    function test_lists() {
        var settings = Rovend.settings
        compare(settings.profiles, ["default", "create new profile"])
        compare(settings.availableDecoders[0], "none")
        verify(settings.stringForDpadShortcut !== undefined)
    }
}
