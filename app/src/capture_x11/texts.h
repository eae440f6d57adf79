// The user-facing texts of the window capture's failures (Persian, as the interface shows them). "{}" marks where
// the window's title (and, in kNoItem, then the reason) goes.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace capture_windows::texts {

inline constexpr std::string_view kGameNotStarted =
    "بازی هنوز شروع نشده است: اول در «منبع» یکی از دکمه‌های «نمایش» PS5 را بزنید تا تصویر بازی بیاید؛ بعد ناحیه‌ها را روی تصویر تنظیم کنید.";
inline constexpr std::string_view kWindowNotOpen =
    "پنجرهٔ «{}» باز نیست. آن را باز کنید یا در «منبع» منبع دیگری انتخاب کنید.";
inline constexpr std::string_view kElevated =
    "ویندوز اجازه نمی‌دهد تسمیر «{}» را بخواند: آن برنامه با دسترسی مدیر (Run as administrator) باز شده. تسمیر را هم با کلیک راست › Run as administrator باز کنید، یا آن برنامه را معمولی باز کنید.";
inline constexpr std::string_view kNoItem =
    "ویندوز نمی‌تواند تصویر «{}» را بگیرد ({}). اگر کوچک (Minimize) شده، بازش کنید؛ اگر با دسترسی مدیر باز شده، تسمیر را هم با Run as administrator باز کنید.";

// The status for an empty or blank window title: no window is looked for (every title would match it).
inline constexpr std::string_view kNoWindowChosen = "No window chosen: pick a source first.";

// The text with each "{}" replaced in turn by the next argument.
std::string fill(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace capture_windows::texts
