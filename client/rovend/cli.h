// The client program's entry: application identity, the environment of the graphics and input stacks, the protocol
// library and SDL audio, the command line, the profile and the one-shot OpenGL switch, then the interface, `stream`
// or one of the headless commands (`list`, `regist`, `wakeup`, headless.cpp). Windows are started through ports, so
// the program binds the real window and tests bind recorders.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

#include "base/result.h"
#include "streamsession/connectinfo.h"

class Settings;

struct ProgramPorts {
  // The interface window with the working settings and the --exit-app-on-stream-exit flag; returns the event loop's
  // result.
  std::function<int(Settings* working, bool exit_app_on_stream_exit)> run_interface;
  // The direct-stream window of the `stream` command with the --exit-app-on-stream-exit flag (the program also ends
  // once a failure is shown); returns the program's exit code.
  std::function<int(const StreamSessionConnectInfo& info, bool exit_app_on_stream_exit)> run_stream;
  // How long `regist` waits for the console.
  std::chrono::milliseconds regist_wait{60000};
};

int RealMain(int argc, char** argv, const ProgramPorts& ports);

// One failure line on standard error: "rovend: " and the text, its control characters written as \xNN (a host or
// nickname from the command line can hold ESC and the like, which a terminal would obey).
void PrintErrorLine(const QString& text);
// The text with its control characters (C0, DEL, C1) written as \xNN.
QString PrintableText(const QString& text);

// The regist key given as hex (--registkeyhex, as regist prints it), one rule for every command: whole bytes, at
// most 16 of them as given; the zero bytes that fill the 16 at its end are dropped. The error is the line to print.
base::Result<QByteArray> RegistKeyFromHex(const QString& hex);

// Standard output's failures: a write that failed keeps its reason (the first one) for the program's end, which
// names it (standard output is the process's, and so is what it keeps). NoteOutputFailure right after a write,
// FlushOutput in place of fflush.
void NoteOutputFailure();
void FlushOutput();

// Headless commands. Each prints its result on standard output and returns the exit code.
void PrintConsoleList(Settings* settings);
int TesmirRegist(const QString& host, const QString& account_id, const QString& pin, bool ps5, const QString& out,
                 std::chrono::milliseconds wait);
int WakeupCommand(const QString& regist_key_hex, const QString& host, bool ps5);
