// One game controller state change that sends no key (a motion-only change, as a pad reports hundreds a second)
// through the interface's controller handler (the controller's StateChanged signal into QmlController), beside copying
// the controller state alone, in one run. The pad is an SDL2 virtual joystick on SDL's dummy video driver.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>

#include "controllermanager/controllermanager.h"
#include "qmlbackend/qmlcontroller.h"
#include "sdl_support/virtual_controller.h"

namespace {

struct World {
  World() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    static int argc = 1;
    static char arg0[] = "bench_client_controller_keys";
    static char* argv[] = {arg0, nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
    manager = ControllerManager::GetInstance();
    pad = std::make_unique<sdl_test::VirtualController>(0x054c, 0x0ce6, "Bench Pad");
    manager->HandleEvents();
    controller = manager->OpenController(pad->instance_id());
    keys = std::make_unique<QmlController>(controller, 0xf00, &sink, nullptr);
    // some motion in the state, the stick inside its dead zone: no key is due
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_CONTROLLERSENSORUPDATE;
    e.csensor.which = pad->instance_id();
    e.csensor.sensor = SDL_SENSOR_GYRO;
    e.csensor.data[0] = 0.25f;
    manager->ControllerEvent(e);
  }
  std::unique_ptr<QCoreApplication> app;
  ControllerManager* manager = nullptr;
  std::unique_ptr<sdl_test::VirtualController> pad;
  Controller* controller = nullptr;
  QObject sink;
  std::unique_ptr<QmlController> keys;
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_MotionChangeThroughHandler(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    emit w.controller->StateChanged();
  }
}
BENCHMARK(BM_MotionChangeThroughHandler);

void BM_CopyControllerState(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    rovend_controller_state_t copy = w.controller->GetState();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyControllerState);

}  // namespace

BENCHMARK_MAIN();
