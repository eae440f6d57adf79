// The client's only top-level window. The QML interface is drawn off screen by a `RenderControl` into a texture (the
// QML target); each pass libplacebo draws into a swapchain on Vulkan (the default; an xcb surface the window makes
// itself) or on OpenGL (Qt's context over EGL). A failed Vulkan start falls back to OpenGL; a Vulkan device lost at
// run time relaunches the program with OpenGL for that run.
//
// Threads: the GUI thread owns the window, the QML engine, the back-end and the session hand-over; on Vulkan the thread
// "render" owns the render control and runs every pass, Qt Quick frame and swapchain call; on OpenGL all of it runs on
// the GUI thread. The GUI thread waits for the render thread only through blocking queued calls.
//
// State: what the render thread, the picture intake and the pacing share sits in parts of their own (the last members:
// stream flags, GPU back-end, frame queue, pending queue, resets, direct frames, pass counters, swapchain and targets,
// Qt Quick frame, playback grid, render requests, swap hand-over); each part's header names its owning thread, who
// may call what and what guards each shared member. The members above them are the GUI thread's unless marked.
#pragma once

#include <QImage>
#include <QString>
#include <QWindow>

#include <libplacebo/renderer.h>
#include <libplacebo/utils/frame_queue.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "placebo/render_options.h"
#include "qmlmainwindow/directframes.h"
#include "qmlmainwindow/framequeuestate.h"
#include "qmlmainwindow/gpucontext.h"
#include "qmlmainwindow/passcounters.h"
#include "qmlmainwindow/pendingframes.h"
#include "qmlmainwindow/playbackgrid.h"
#include "qmlmainwindow/ports.h"
#include "qmlmainwindow/queueresets.h"
#include "qmlmainwindow/quickframe.h"
#include "qmlmainwindow/rendercontrol.h"
#include "qmlmainwindow/renderrequests.h"
#include "qmlmainwindow/streamflags.h"
#include "qmlmainwindow/swapchaintargets.h"
#include "qmlmainwindow/swaphandover.h"
#include "settings/enums.h"
#include "settings/render_snapshot.h"

extern "C" {
struct AVBufferRef;
struct AVFrame;
}
#include "rovend/ffmpegdecoder.h"

Q_DECLARE_METATYPE(rovend_ffmpeg_frame_t)

class QOpenGLFramebufferObject;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QWidget;
class QKeyEvent;
class Settings;

class QmlMainWindow : public QWindow {
  Q_OBJECT
  Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY hasVideoChanged)
  Q_PROPERTY(int droppedFrames READ droppedFrames NOTIFY droppedFramesChanged)
  Q_PROPERTY(bool keepVideo READ keepVideo WRITE setKeepVideo NOTIFY keepVideoChanged)
  Q_PROPERTY(bool loadingTransitionComplete READ loadingTransitionComplete NOTIFY loadingTransitionCompleteChanged)
  Q_PROPERTY(VideoMode videoMode READ videoMode WRITE setVideoMode NOTIFY videoModeChanged)
  Q_PROPERTY(float ZoomFactor READ zoomFactor WRITE setZoomFactor NOTIFY zoomFactorChanged)
  Q_PROPERTY(VideoPreset videoPreset READ videoPreset WRITE setVideoPreset NOTIFY videoPresetChanged)
  Q_PROPERTY(bool directStream READ directStream NOTIFY directStreamChanged)
  Q_PROPERTY(QString streamFailureAdvice READ streamFailureAdvice NOTIFY streamFailureAdviceChanged)
  Q_PROPERTY(int runtimeRendererBackend READ runtimeRendererBackend CONSTANT)
  Q_PROPERTY(bool statsOverlayActive READ statsOverlayActive NOTIFY statsOverlayActiveChanged)
  Q_PROPERTY(double queueDepthAverage READ queueDepthAverage NOTIFY queueDepthAverageChanged)
  Q_PROPERTY(double pendingFrameAge READ pendingFrameAge NOTIFY pendingFrameAgeChanged)

 public:
  enum VideoMode { Normal, Stretch, Zoom };
  Q_ENUM(VideoMode)
  enum VideoPreset { Fast, Default, HighQuality, HighQualitySpatial, HighQualityAdvancedSpatial, Custom };
  Q_ENUM(VideoPreset)
  enum UpdateRequestReason {
    Unknown, SceneChanged, RenderRequested, Timer, QueueStoredFrame, QueueReset, PendingFrame, Replay, PlaceboReset,
    FinalizePending, NoSwapchain, VSync
  };
  Q_ENUM(UpdateRequestReason)

  using PendingFrameEntry = ::PendingFrameEntry;
  using QueueState = ::QueueState;

  QmlMainWindow(Settings* settings, bool exit_app_on_stream_exit, WindowPorts ports = {});
  explicit QmlMainWindow(const DirectStreamRequest& request, WindowPorts ports = {});
  ~QmlMainWindow() override;

  bool hasVideo() const { return stream_.has_video; }
  int droppedFrames() const { return dropped_frames_; }
  bool keepVideo() const { return keep_video_; }
  void setKeepVideo(bool keep);
  bool loadingTransitionComplete() const { return loading_transition_complete_ != 0; }
  // The video's mode, zoom and render preset live in the render snapshot (the zoom and the preset are the profile's,
  // stored through the settings when the window has them): the render pass reads them there.
  VideoMode videoMode() const;
  void setVideoMode(VideoMode mode);
  float zoomFactor() const;
  void setZoomFactor(float factor);
  VideoPreset videoPreset() const;
  void setVideoPreset(VideoPreset preset);
  bool directStream() const { return direct_stream_; }
  // What to check after the last session failed (empty while none has); see advice.h.
  QString streamFailureAdvice() const { return stream_failure_advice_; }
  // The program's exit code after a stream: 1 when a direct stream's session did not start or quit for another reason
  // than a stop or the console's shutdown, and so with --exit-app-on-stream-exit for the interface's streams.
  int streamExitCode() const { return stream_failed_ ? 1 : 0; }
  // Whether a session of this window has ever been connected (its statistics source said so).
  bool streamWasConnected() const { return stream_connected_; }
  // A direct stream that failed: the line on standard error, the exit code 1, and with --exit-app-on-stream-exit the
  // end of the program.
  void directStreamFailed(const QString& line);
  int runtimeRendererBackend() const { return static_cast<int>(render_backend_); }
  bool statsOverlayActive() const { return stats_overlay_active_; }

  WindowBackend* getBackend() const { return backend_; }
  void increaseDroppedFrames() { dropped_frame_accumulator_.fetch_add(1); }
  void setSettings(Settings* settings);

  pl_gpu placeboGpu() const;
  bool nvidiaCard() const { return gpu_.nvidia_card; }
  // Quiets verbose libplacebo debug output for 3 s (process-wide).
  static void armVerbosePlaceboQuietWindow();
  // The monotonic clock the libplacebo log's quiet window reads (process-wide; tests replace it).
  static void setPlaceboLogClock(std::int64_t (*clock)());

  bool makeOpenGLContextCurrent();
  void doneOpenGLContextCurrent();
  void confirmVulkanStartup();
  void handleVulkanDeviceLost(const QString& reason);
  void handleVulkanRendererFallback(const QString& title, const QString& message, const QString& detail);

  void updateWindowType(WindowType type);
  void fullscreenTime();
  void normalTime();
  // Ends the window as closing it does, without a prompt (a termination signal): a running session is stopped (the
  // console put to rest when the disconnect action says so), then the window closes; at the latest after
  // `deadline_ms` the event loop ends anyway.
  void closeWithoutAsking(int deadline_ms = 1500);
  // Set once the program ends (by closeWithoutAsking, the destructor, or a signal handler at once: a lock-free store):
  // from then on the renderer starts no pass, so a wait on the render thread (a session's detach, the teardown) lasts
  // at most the pass it is drawing.
  std::atomic<bool>* closingFlag() { return &closing_; }
  // Whether moves and resizes outside a stream are stored as the window's geometry.
  void setSaveGeometryAllowed(bool allowed) { save_geometry_allowed_ = allowed; }
  // The window's shortcuts (F11, Ctrl+M, Ctrl+O, Ctrl+Q, Ctrl+S, Ctrl+Z); true when the key was one.
  bool handleShortcut(QKeyEvent* event);
  // Enter or Escape on a failed direct stream's screen end the program; true when the key was one of them.
  bool quitAfterFailure(QKeyEvent* event);
  // The QML interface takes the input (menus, dialogs over the stream) and gives it back; grabs are counted.
  Q_INVOKABLE void grabInput();
  Q_INVOKABLE void releaseInput();
  QObject* focusObject() const override;
  // Gives the statistics overlay the window's geometry.
  void updateStatsOverlayGeometry();
  // The statistics overlay (null when the application has no widgets).
  QWidget* statsOverlay() const { return stats_overlay_; }

  // Swapchain and QML target (render thread, except updateSwapchain on the GUI thread).
  void createSwapchain();
  void resizeSwapchain();
  void updateSwapchain();
  void destroySwapchain();
  void drainRenderThread();

  // Render requests: one posted update at most is outstanding; requests in between merge into it.
  void scheduleUpdate(bool force, UpdateRequestReason reason);
  void scheduleUpdate(bool force) { scheduleUpdate(force, Unknown); }
  // Presentation pacing: the throttle before a present (render or swap thread), the hand-over of a rendered frame to
  // the deferred swap thread (Vulkan) and the task it runs, and the waits for it.
  bool throttleFramePresentation(double interval_s);
  bool enqueueDeferredSwap(long long submit_request_us, int queue_depth, int depth_limit, bool pending_frame_waiting,
                           bool overflow_backlog, long long target_interval_us, long long frame_interval_us);
  void processDeferredSwapTask(long long submit_request_us, int queue_depth, int depth_limit,
                               bool pending_frame_waiting, bool overflow_backlog, long long target_interval_us,
                               long long frame_interval_us);
  void drainDeferredSwaps();
  void finalizeDeferredPresentIfIdle();
  PresentThrottle& presentThrottle() { return present_.throttle; }
  // Rebuilds the custom option set from the render options of the published snapshot (render thread; the Custom
  // preset's pass calls it when the dirty mark is set or a newer snapshot is out). False when an option was refused.
  bool rebuildCustomRenderOptions();
  // The parameters of the custom option set (render thread).
  const pl_render_params& customRenderParams() const { return queue_.custom_options.params(); }
  UpdateRequestReason lastUpdateReason() const { return last_update_reason_.load(); }
  void armQuickNeedSync(const char* reason);
  // The "quick_need_sync_arm" line of an arming that raised the flag (verbose switch).
  void logQuickNeedSyncArm(const char* reason);
  void update();
  void sync();
  void beginFrame();
  void endFrame();
  void render();
  void completeStartupVideoVisibility(unsigned long long token);

  // Timer-owned playback: the frame grid and its pacer (GUI thread; other threads post).
  void scheduleBufferedUpdate(UpdateRequestReason reason = Unknown);
  void handleBufferedPlaybackWake(long long fire_time);
  void handleDeferredPresentWake(long long fire_time);
  // The stream's maximum frame rate; 0 means unknown (16.6667 ms).
  void setStreamMaxFPS(unsigned int fps);

  // The pending-frame queue (pendingframes.h). "Locked" operations are called with its mutex held (pendingLock()).
  bool storePendingFrame(rovend_ffmpeg_frame_t& frame, bool take_ownership, bool warmup);
  void queuePendingFrameRelease();
  double pendingFrameAge() const;
  void updatePendingFrameAge(double seconds);
  void refreshPendingFrameAge();
  std::unique_lock<std::mutex> pendingLock() { return std::unique_lock(pending_.mutex); }
  int droppedFrameAccumulator() const { return dropped_frame_accumulator_.load(); }

  // Picture intake (GUI thread) and the frame queue (render thread). See intake.cpp, framequeue.cpp, resets.cpp.
  bool hasBufferedWork();
  int effectiveQueueDepthLimit() const;
  double queueDepthAverage() const { return queue_.depth_average.load(); }
  void updateQueueDepthAverage(int depth);
  void resetQueueDepthTracking();
  double queuePtsOriginCached() const;
  void setQueuePtsOriginCached(double seconds);
  bool queueStoredFrame(AVFrame* frame, double pts, float duration, void (*discard)(const pl_source_frame*),
                        bool warmup);
  void applyPendingFrame();
  bool applyPendingFrameIfQueueHasCapacity();
  const pl_filter_config* effectiveFrameMixerConfig(const pl_render_params* params = nullptr) const;
  bool effectiveFrameMixerEnabled(const pl_render_params* params = nullptr) const;
  bool configuredFrameMixerEnabledForScheduling() const;
  bool storeResetSeedFromPendingFrame(unsigned long long id);
  bool applyResetSeedFrame(unsigned long long id);
  void snapshotLastFrame(AVFrame* frame, double pts, float duration, bool handed_over);
  void snapshotPendingFrame();
  bool applyKeptFrameSnapshot();
  // Render thread, with the queue mutex held: replays a clone of the kept picture; `origin_used` becomes the origin.
  bool enqueueKeptFrame(double origin, bool deinterlace, double& origin_used);
  QString describePlaceboDiscardReason(long long now_us) const;
  // The back-end's zero-copy switch as the mapping callback reads and turns it off (no back-end: off).
  bool zeroCopyAllowed() const;
  void disableZeroCopy();
  void noteDroppedFrames(int n) { dropped_frame_accumulator_.fetch_add(n); }
  // A queued picture left the libplacebo queue (unmapped, discarded or failed to map).
  void noteQueueFrameLeft() { queue_.frame_count.fetch_sub(1); }
  // The injected look at a freshly mapped queue picture (tests only; any thread that maps).
  void inspectMappedFrame(pl_frame& frame) const {
    if (ports_.faults.mapped_frame) ports_.faults.mapped_frame(frame);
  }
  std::int64_t nowUs() const { return now(); }

  // The frame queue as the render pass holds it (tests play the render thread with frameQueue()).
  bool directFrameMapping() const { return direct_.enabled; }
  // Takes the direct slot's picture (null when empty).
  AVFrame* takeDirectFrame();
  QueueState queueState();
  bool warmupFramePresented() const { return warmup_frame_presented_; }

  // The window's parts, each owned by one thread (see each header); tests and diagnostics read them here.
  const GpuContext& gpu() const { return gpu_; }
  FrameQueueState& frameQueue() { return queue_; }
  PendingFrames& pending() { return pending_; }
  PlaybackGrid& grid() { return grid_; }
  SwapchainTargets& targets() { return targets_; }
  RenderRequests& requests() { return requests_; }
  QuickFrame& quick() { return quick_; }
  PassCounters& passCounters() { return pass_; }
  SwapHandOver& swapHandOver() { return present_; }
  DirectFrames& direct() { return direct_; }
  StreamFlags& stream() { return stream_; }
  QueueResets& resets() { return resets_; }

  // What tests and diagnostics read.
  RenderBackend renderBackend() const { return render_backend_; }
  QQuickWindow* quickWindow() const { return quick_window_; }
  QQuickItem* rootItem() const { return root_item_; }
  QObject* renderControlObject() const;
  // The colour the pass clears the video area to while no stream is shown (red, green, blue in 0..1).
  void setClearColour(float r, float g, float b);
  WindowSession* session() const { return session_; }
  // The start-up reveal's inputs (set by the picture intake of the stream).
  void noteVideoFrameReady() { quick_.video_frame_ready.store(1); }
  void noteVideoRevealRequested() { quick_.video_reveal_requested.store(1); }
  unsigned long long visibilityToken() const { return visibility_token_.load(); }
  int inputGrabCount() const { return input_grab_count_; }
  void setInputGrabCount(int count) { input_grab_count_ = count; }

  static std::string shader_cache_path();
  // The QML target's pixels as Qt Quick left them (read on the render thread; null image without a target).
  QImage grabQuickTarget();

 public slots:
  // Reads the session's "connected" property (its change signal is bound to this).
  void noteStreamConnection();
  void resetPlaceboQueue();
  void schedulePlaceboReset() { queuePlaceboReset(false); }
  void queuePlaceboReset(bool preserve_timeline);
  void updatePlacebo();
  void presentFrame(rovend_ffmpeg_frame_t frame, int frames_lost, long long handoff_us = 0);
  void updateVSync();
  void updateVulkanDeferredSwap();
  void show();
  AVBufferRef* vulkanHwDeviceCtx();

 public:
  Q_INVOKABLE void requestOverlayUpdate();
  Q_INVOKABLE void setOverlayInteractionActive(bool active);
  Q_INVOKABLE void setStatsOverlayActive(bool active);
  Q_INVOKABLE void presentStartupWarmupFrame(unsigned int width, unsigned int height, bool hdr);
  Q_INVOKABLE void noteLoadingTransitionComplete();

 signals:
  void hasVideoChanged();
  void droppedFramesChanged();
  void keepVideoChanged();
  void videoModeChanged();
  void zoomFactorChanged();
  void videoPresetChanged();
  void menuRequested();
  void directStreamChanged();
  void streamFailureAdviceChanged();
  void queueDepthAverageChanged();
  void pendingFrameAgeChanged();
  void loadingTransitionCompleteChanged();
  void statsOverlayActiveChanged();
  void focusObjectChanged(QObject* object);

 protected:
  bool event(QEvent* event) override;

 private:
  void construct(Settings* settings);
  void init(Settings* settings, bool exit_app_on_stream_exit);
  void createGpu();
  bool createVulkan(QString* reason);
  bool createOpenGL();
  void takeStartupFallback(const QString& reason);
  void loadUserShaders();
  void onSessionChanged(WindowSession* session);
  // Input routing of event(): true when the event was handled here, its result in `result`.
  bool routeInputEvent(QEvent* event, bool& result);
  void storeGeometry();
  bool streamInputActive() const { return session_ && input_grab_count_ == 0; }
  void resetStreamState();
  void clearQuickOpenGLTarget(QOpenGLFramebufferObject* fbo);
  void quickPass();
  void postToWindow(std::function<void()> task);
  void postRender();
  std::int64_t now() const;
  bool renderThreadIsCurrent() const;
  void requestRender(bool force, UpdateRequestReason reason);
  void restartTimelineLocked(double pts);
  // The steps of presentFrame(), in their order (intake.cpp).
  struct IntakeGate;
  void noteHandOff(const rovend_ffmpeg_frame_t& p, int frames_lost, long long handoff_us, std::int64_t t);
  void handOverDirectPicture(rovend_ffmpeg_frame_t& p);
  bool placeOnTimeline(rovend_ffmpeg_frame_t& p, double& origin);
  void readIntakeGate(IntakeGate& g);
  void pushPicture(rovend_ffmpeg_frame_t& p, const IntakeGate& g, std::unique_lock<std::mutex>& queue_lock);
  void promotePendingPicture(rovend_ffmpeg_frame_t& p, const IntakeGate& g, std::unique_lock<std::mutex>& queue_lock);
  void logHeldPicture(const rovend_ffmpeg_frame_t& p, const IntakeGate& g);
  void storePendingPicture(rovend_ffmpeg_frame_t& p, const IntakeGate& g);
  int pushToQueueLocked(AVFrame* frame, float pts, void (*discard)(const pl_source_frame*), std::int64_t& push_us);
  void revealOnStore();
  bool storeWithSnapshot(rovend_ffmpeg_frame_t& p, bool warmup);
  void recoveredCheck(double pts, float duration);
  void clearStalePendingAfterPush(double pts);
  void executeReset();
  void chooseRenderParams(pl_render_params& params, const RenderSnapshot& snapshot);
  // GUI thread: the video mode published into the render snapshot (the listener tells QML); the frame mixer flag and
  // the preset's signal after the preset or the mixer changed.
  void publishVideoMode(VideoMode mode);
  void presetShown();
  bool endRenderCycle();
  void finishRenderGuard();
  void noSwapchain(bool recreated);
  void postRecreateRefresh();
  bool submitFrame(bool rendered, const SubmitRecord& record);
  // The steps of render(), in their order; each takes the pass's state (pass.cpp).
  struct PassState;
  void dropRenderRequests();
  void noteRenderEntry(std::int64_t entry);
  void applyRequestedPendingRelease(std::int64_t entry);
  void releaseRenderQueue(PassState& pass);
  bool takeRenderRequests(PassState& pass);
  void choosePassParams(PassState& pass);
  pl_queue_status updateQueueMix(PassState& pass);
  void mapDirectPicture(PassState& pass);
  bool takeQueueMix(PassState& pass);
  bool refreshBackloggedMix(PassState& pass);
  bool startSwapchainFrame(PassState& pass);
  void startFrameFailed(std::int64_t at);
  void chooseColourAndTarget(PassState& pass);
  void blendInterface(PassState& pass);
  void recordRenderTimes(std::int64_t call_start, std::int64_t entry);
  void placeVideoAndUpscaler(PassState& pass);
  void drawVideo(PassState& pass);
  void drawInterfaceAlone(PassState& pass);
  void finishPass(PassState& pass);
  // A "[latency] render_phase_stall" sample and an "[outlier]" check with the render flags as they are now (any
  // thread; take requests_.mutex, after targets_.mutex where that is held).
  void recordPhaseStall(const char* phase, std::int64_t duration, int depth, int limit);
  void recordPresentOutlier(const char* stage, std::int64_t duration, std::int64_t target, int depth, int limit);
  int queueDepthHint();
  void scheduleRenderIfBacklog(UpdateRequestReason reason);
  std::int64_t renderIdleUs(std::int64_t t) const;

  WindowPorts ports_;
  bool exit_app_on_stream_exit_ = false;
  bool exit_on_failure_ = false;  // a direct stream's --exit-app-on-stream-exit

  // GUI thread only: a profile switch replaces the object (the back-end deletes the previous one later), so the render
  // side reads the snapshot cell below and never this.
  Settings* settings_ = nullptr;
  // The render snapshot cell the window keeps across profile switches; read by the render thread.
  std::shared_ptr<RenderSnapshotCell> render_cell_;
  WindowBackend* backend_ = nullptr;
  WindowSession* session_ = nullptr;
  QQmlEngine* qml_engine_ = nullptr;
  QQuickWindow* quick_window_ = nullptr;
  RenderControl* render_control_ = nullptr;
  QQuickItem* root_item_ = nullptr;
  bool keep_video_ = false;
  bool direct_stream_ = false;
  bool stream_failed_ = false;
  bool stream_connected_ = false;  // GUI thread
  bool closing_without_asking_ = false;
  std::atomic<bool> closing_{false};
  QString stream_failure_advice_;
  RenderBackend render_backend_ = RenderBackend::Vulkan;  // fixed after start-up
  int input_grab_count_ = 0;
  bool was_maximized_ = false;
  bool save_geometry_allowed_ = false;
  bool save_stream_geometry_allowed_ = false;
  int dropped_frames_ = 0;
  int loading_transition_complete_ = 0;
  QString renderer_fallback_reason_;
  QTimer* dropped_frames_timer_ = nullptr;
  bool stats_overlay_active_ = false;
  QWidget* stats_overlay_ = nullptr;  // GUI thread; a top-level widget the window deletes
  bool warmup_frame_presented_ = false;

  // Any thread (atomic).
  std::atomic<int> dropped_frame_accumulator_{0};  // added by any thread, taken by the GUI thread's timer
  std::atomic<unsigned long long> visibility_token_{0};
  std::atomic<int> overlay_interaction_active_{0};
  std::atomic<int> placebo_params_dirty_{0};
  // Render thread: the snapshot the custom option set was last built from.
  std::shared_ptr<const RenderSnapshot> custom_options_source_;
  std::atomic<int> placebo_reset_queued_{0};
  std::atomic<UpdateRequestReason> last_update_reason_{Unknown};
  std::atomic<std::uint32_t> clear_colour_{0x000000};  // 0xRRGGBB of the pass's clear
  bool warmup_in_progress_ = false;  // GUI thread
  QThread* render_thread_ = nullptr;  // GUI thread starts and ends it
  bool render_thread_separate_ = false;

  // The parts, each with its owning thread and locks in its header. Lock order: queue_.mutex before pending_.mutex;
  // libplacebo's swapchain lock (a started frame holds it until its submit) before targets_.mutex, under which no call
  // on the swapchain is made; queue_.mutex, pending_.mutex and targets_.mutex before requests_.mutex and
  // pending_.age_mutex; direct_.mutex and the resets' mutexes are held alone.
  StreamFlags stream_;
  GpuContext gpu_;
  FrameQueueState queue_;
  PendingFrames pending_{dropped_frame_accumulator_};
  QueueResets resets_;
  DirectFrames direct_;
  PassCounters pass_;
  SwapchainTargets targets_;
  QuickFrame quick_;
  PlaybackGrid grid_;
  RenderRequests requests_;
  SwapHandOver present_{microsecond_clock(ports_.clock, ports_.sleep_us)};
};
