#include "tesmir_ps5/link_text.h"

#include <array>
#include <utility>

namespace tesmir_ps5 {

namespace {

// Tried in order; the first phrase found decides. "did not accept the PIN or the account" comes after the rows of the
// PIN and the account on their own, whose wording differs ("didn't").
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kAdvice{{
    {"didn't accept the PIN",
     "PS5 کد را قبول نکرد. در PS5 (با «حساب دوم») دوباره Settings › System › Remote Play › Pair Device را بزنید و عدد "
     "تازه را بنویسید."},
    {"didn't accept the PSN account",
     "PS5 این حساب را قبول نکرد: Pair Device را باید همان «حساب دوم» بزند که آیدی‌اش را نوشته‌اید (خطای CE-110032-7 "
     "هم همین است)."},
    {"Link Device screen is closed",
     "صفحهٔ Pair Device روی PS5 بسته شده است؛ دوباره بازش کنید و عدد تازه را بنویسید."},
    {"No PS5 answered",
     "PS5 در این آدرس جواب نداد: روشن یا در حالت استراحت باشد، کامپیوتر و PS5 روی یک مودم باشند و VPN خاموش باشد."},
    {"did not accept the PIN or the account", "PS5 کد یا حساب را قبول نکرد: با «حساب دوم» دوباره Pair Device را بزنید."},
    {"Sign in to PlayStation Network first",
     "اول آیدی PSN «حساب دوم» را بنویسید و «پیدا کردن حساب» را بزنید."},
    {"The PIN is the 8 digits", "کد Pair Device هشت رقم است."},
    {"Linking was cancelled", "وصل کردن لغو شد."},
}};

}  // namespace

std::string link_error_text(std::string_view error) {
  for (const auto& [phrase, advice] : kAdvice) {
    if (error.find(phrase) != std::string_view::npos) return std::string(advice);
  }
  return std::string(error);
}

}  // namespace tesmir_ps5
