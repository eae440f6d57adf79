// What the settings facade's tests share: one application object on the offscreen platform for the program, fresh
// configuration and data folders per test, a recorder of the facade's signals in emission order, a scripted file
// chooser, and a wait that runs the GUI thread's events.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMetaMethod>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <thread>

#include "qmlsettings/qmlsettings.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"

// Readable failure messages for Qt texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace qmlsettings_test {

// Records the name of every signal of an object as it is emitted.
class SignalLog : public QObject {
  Q_OBJECT
 public:
  explicit SignalLog(QObject* source) {
    const QMetaObject* meta = source->metaObject();
    const QMetaMethod hit = metaObject()->method(metaObject()->indexOfSlot("hit()"));
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
      if (meta->method(i).methodType() == QMetaMethod::Signal) connect(source, meta->method(i), this, hit);
  }
  int count(const QString& name) const { return static_cast<int>(names.count(name)); }
  QStringList names;

 public slots:
  void hit() { names << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name()); }
};

// Answers each dialog with the next scripted path and remembers what it was asked.
class ScriptedChooser : public FileChooser {
 public:
  QString OpenFile(QWidget*, const QString& title, const QString& folder, const QString& filter) override {
    return answer("open", title, folder, filter);
  }
  QString SaveFile(QWidget*, const QString& title, const QString& proposed, const QString& filter) override {
    return answer("save", title, proposed, filter);
  }
  QString ExistingFolder(QWidget*, const QString& title, const QString& folder) override {
    return answer("folder", title, folder, QString());
  }
  QStringList answers;
  QString kind, title, start, filter;

 private:
  QString answer(const char* k, const QString& t, const QString& s, const QString& f) {
    kind = QString::fromLatin1(k);
    title = t;
    start = s;
    filter = f;
    return answers.isEmpty() ? QString() : answers.takeFirst();
  }
};

// Runs the GUI thread's events until pred holds or the time is up.
inline bool SpinUntil(const std::function<bool()>& pred, int timeout_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class FacadeTest : public client_test::ConfigFolderTest {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "test_qmlsettings";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);  // lives for the program
  }

  void SetUp() override {
    ConfigFolderTest::SetUp();
    if (HasFatalFailure()) return;
    setenv("HOME", root().c_str(), 1);
    settings_ = std::make_unique<Settings>();
    chooser_ = std::make_shared<ScriptedChooser>();
    facade_ = std::make_unique<QmlSettings>(settings_.get(), nullptr, chooser_);
  }

  void TearDown() override {
    facade_.reset();
    settings_.reset();
    SpinUntil([] { return false; }, 20);
    ConfigFolderTest::TearDown();
  }

  QSettings* store() { return settings_->GetSettings(); }
  QString path(const std::string& name) const { return QString::fromStdString((root() / name).string()); }

  std::unique_ptr<Settings> settings_;
  std::shared_ptr<ScriptedChooser> chooser_;
  std::unique_ptr<QmlSettings> facade_;
};

}  // namespace qmlsettings_test
