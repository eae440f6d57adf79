// The PS5 as a capture source: one worker thread makes one attempt at a stream from the linked console (find it on
// the home network, wake it when it rests and waking is allowed, stream it, hand typed login PINs over, keep the
// capture status line current) and ends; the capture supervisor starts the next attempt while the source is "ps5:".
//
//   capture::SupervisorPorts ports = ...;
//   ps5::bind_supervisor(ports, ps5_state);   // start_ps5 and interrupt_ps5
//
// Every wait of the worker goes through its clock, whose sleeps the stop flag cuts short. No lock of the PS5 state is
// held while the worker searches, wakes or streams.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "capture/state.h"
#include "capture/supervisor.h"
#include "capture/worker_clock.h"
#include "console_stream/decoder.h"
#include "ps5/play/stream.h"
#include "ps5/ps5_native/state.h"
#include "ps5/records/found.h"

// In namespace ps5: the main program's PS5 side, named after the console.
namespace ps5 {

// What a worker reaches outside itself; the defaults are the program's, tests put scripted ones in their place.
struct WorkerPorts {
  capture::WorkerClock clock;
  // The capture status line (default: capture::set_status).
  std::function<void(capture::CaptureState&, std::string)> status;
  // One LAN search (default: find_consoles; a failed search is an empty list).
  std::function<std::vector<FoundPs5>(Ps5State&)> search;
  // One wake-up datagram (default: ps::lib::wakeup); its result is ignored.
  std::function<base::Status(std::string_view host, std::uint64_t credential)> wakeup;
  // The stream's decoder (default: stream::open_decoder for the PS5).
  std::function<base::Result<stream::StreamDecoder>(const capture::StreamOpts&, const stream::StatsPtr&,
                                                    const stream::Notes&)>
      open_decoder;
  // How the stream is started (default: the library's session and the "ps5-sdl" thread).
  ps::play::PlayPorts play;
};

// One attempt, on the calling thread; returns when it is over (see the header comment).
void run_worker(const std::shared_ptr<Ps5State>& state, const capture::StatePtr& capture,
                const std::shared_ptr<std::atomic<bool>>& stop, const WorkerPorts& ports = {});

// A worker thread for the supervisor, with its stop flag.
capture::WorkerPtr spawn_worker(std::shared_ptr<Ps5State> state, capture::StatePtr capture, WorkerPorts ports = {});

// start_ps5 (a new worker; when the one before was stopped while it ran, waking is allowed again, as after any
// replacement) and interrupt_ps5 (waking allowed again after the supervisor stopped the PS5 source).
void bind_supervisor(capture::SupervisorPorts& ports, std::shared_ptr<Ps5State> state, WorkerPorts worker = {});

}  // namespace ps5
