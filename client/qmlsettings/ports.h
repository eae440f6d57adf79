// What the settings facade reaches outside the process through small ports: the file dialogs, and the FFmpeg calls
// behind the decoder list.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QWidget;

// The file and folder dialogs of the settings pages. Each returns the chosen path, or the empty text when cancelled.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual QString OpenFile(QWidget* parent, const QString& title, const QString& folder, const QString& filter) = 0;
  // No overwrite confirmation; the proposed name is used as given (no suffix added).
  virtual QString SaveFile(QWidget* parent, const QString& title, const QString& proposed, const QString& filter) = 0;
  // Folders only; symbolic links not resolved.
  virtual QString ExistingFolder(QWidget* parent, const QString& title, const QString& folder) = 0;
};

// Qt's own (non-native) dialogs; needs a QApplication.
class QtFileChooser : public FileChooser {
 public:
  QString OpenFile(QWidget* parent, const QString& title, const QString& folder, const QString& filter) override;
  QString SaveFile(QWidget* parent, const QString& title, const QString& proposed, const QString& filter) override;
  QString ExistingFolder(QWidget* parent, const QString& title, const QString& folder) override;
};

// Capture device names, then playback device names; runs on a pool thread.
using AudioLister = std::function<std::pair<QStringList, QStringList>()>;
// SDL's audio devices (the audio subsystem initialised by the program entry).
std::pair<QStringList, QStringList> SdlAudioDevices();

// The FFmpeg calls the decoder list makes. Device types are FFmpeg's `AVHWDeviceType` values as ints; codecs
// "h264" and "hevc".
struct DecoderQueries {
  std::function<int(int)> next_type;                    // av_hwdevice_iterate_types
  std::function<QString(int)> type_name;                 // av_hwdevice_get_type_name (null gives "")
  std::function<int(const QString&)> type_by_name;       // av_hwdevice_find_type_by_name
  std::function<int()> create_cuda_device;               // av_hwdevice_ctx_create for CUDA, released at once
  std::function<bool(const char*)> find_decoder;          // avcodec_find_decoder
  std::function<bool(const char*)> has_cuda_device_config;  // a hw config with the device-context method and CUDA
};

// The calls into the FFmpeg this program is linked with.
DecoderQueries FfmpegDecoderQueries();

// "none", the allowed hardware types FFmpeg offers ("vulkan" and "d3d11va" without a device test; "cuda" only when a
// CUDA device can be made and both the H.264 and HEVC decoders have a CUDA device configuration, checked in that
// order and stopping at the first failure), then "auto".
QStringList AvailableDecoders(const DecoderQueries& queries);
