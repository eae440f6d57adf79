// The renderer's settings while the interface writes them: the renderer sliders move on the interface thread while the
// render thread draws a Custom-preset stream, and the profile switches half way (the previous settings object is
// deleted while passes go on). The render side reads only the published snapshot, so the store's file ends up with
// every value that was set and no key inside another. Also built as its own program under ThreadSanitizer
// (client/tests/render_settings_tsan).
#include <QSettings>

#include <cmath>
#include <map>
#include <memory>

#include "fixture.h"
#include "ledger.h"

namespace window_test {
namespace {

TEST_F(WindowTest, SlidersMovedDuringACustomRenderAndAProfileSwitch) {
  std::unique_ptr<Settings> current = settings(RenderBackend::Vulkan);
  current->SetPlaceboDebandEnabled(true);
  current->Sync();
  PortRecord record;
  FrameLedger ledger;
  std::map<QString, QString> expected;  // key of the render-parameter store -> text last written
  float last_threshold = 0;
  constexpr int kRounds = 300, kMovesPerRound = 8;
  {
    QmlMainWindow w(current.get(), false, recording_ports(&record));
    w.direct().setDirectFrameMappingForTesting(false);
    w.setVideoPreset(QmlMainWindow::Custom);
    w.stream().setSessionAttachedForTesting(true);  // an attached stream's pass reads the display target too
    w.show();
    int id = 0;
    const auto feed = [&] {
      w.presentFrame(ledger.picture(id, 1.0 + id / 60.0), 0, 0);
      ++id;
    };
    ASSERT_TRUE(pump_until(
        [&] {
          feed();
          return w.passCounters().passesWithVideo() > 0;
        },
        60000));
    MessageLog::instance().clear();
    const long passes_before = w.passCounters().passesSubmitted();
    // Each round asks for a pass and then moves the sliders while it draws.
    int move = 0;
    for (int round = 1; round <= kRounds; ++round) {
      feed();
      QCoreApplication::processEvents();
      for (int k = 0; k < kMovesPerRound; ++k, ++move) {
        last_threshold = 1.0f + static_cast<float>(move % 40) / 2;
        current->SetPlaceboDebandThreshold(last_threshold);
        current->SetPlaceboDebandRadius(static_cast<float>(8 + move % 20));
        current->SetPlaceboDebandIterations(1 + move % 4);
        current->SetPlaceboColorAdjustmentSaturation(0.5f + static_cast<float>(move % 10) / 10);
        current->SetDisplayTargetPeak(100 + move);
        w.updatePlacebo();
        expected[QStringLiteral("placebo_settings/deband_threshold")] = QString::number(last_threshold, 'f', 1);
        expected[QStringLiteral("placebo_settings/deband_radius")] = QString::number(8 + move % 20, 'f', 1);
        expected[QStringLiteral("placebo_settings/deband_iterations")] = QString::number(1 + move % 4);
        expected[QStringLiteral("placebo_settings/saturation")] =
            QString::number(0.5 + static_cast<double>(move % 10) / 10, 'f', 2);
      }
      if (round == kRounds / 2) {
        // The back-end's profile switch: a new object for the new profile, handed to the window, the old one gone
        // while the render thread goes on drawing.
        current->Sync();
        auto next = std::make_unique<Settings>(QStringLiteral("second"));
        next->SetPlaceboPreset(Custom);  // the preset is the profile's: the second one renders Custom too
        w.setSettings(next.get());
        current = std::move(next);
      }
    }
    // Passes went on through the moves, and the render side caught up with the last value.
    const bool caught_up = pump_until(
        [&] {
          feed();
          float threshold = -1;
          run_call(w.renderControlObject(), [&] {
            const pl_render_params& p = w.customRenderParams();
            threshold = p.deband_params ? p.deband_params->threshold : -1;
          });
          return w.passCounters().passesSubmitted() > passes_before + 10 && std::fabs(threshold - last_threshold) < 1e-4f;
        },
        60000);
    EXPECT_TRUE(caught_up) << "passes " << w.passCounters().passesSubmitted() - passes_before;
    EXPECT_GT(MessageLog::instance().count("Updated custom render parameters"), 1) << "rebuilt while the sliders moved";
    w.drainRenderThread();
  }
  current->Sync();
  EXPECT_EQ(current->GetDisplayTargetPeak(), 100 + kRounds * kMovesPerRound - 1);
  current.reset();

  QSettings file(QCoreApplication::organizationName(), QStringLiteral("pl_render_params"));
  for (const QString& key : file.allKeys())
    EXPECT_FALSE(key.startsWith(QLatin1String("placebo_settings/placebo_settings"))) << key.toStdString();
  for (const auto& [key, text] : expected)
    EXPECT_EQ(file.value(key).toString().toStdString(), text.toStdString()) << key.toStdString();
}

}  // namespace
}  // namespace window_test
