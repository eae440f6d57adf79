// The user's message for a failed link: the rows tried in order, the first phrase found anywhere decides.
#include <gtest/gtest.h>

#include "tesmir_ps5/link_text.h"

namespace {

TEST(LinkErrorText, Table) {
  struct Case {
    std::string error, reply;
  } cases[] = {
      // One error per row, as the link writes it (the phrase sits inside a longer sentence).
      {"The PS5 didn't accept the PIN. Open Link Device on the PS5 again and type the new PIN.",
       "PS5 کد را قبول نکرد. در PS5 (با «حساب دوم») دوباره Settings › System › Remote Play › Pair Device را بزنید و "
       "عدد تازه را بنویسید."},
      {"The PS5 didn't accept the PSN account. Sign in to PlayStation Network again.",
       "PS5 این حساب را قبول نکرد: Pair Device را باید همان «حساب دوم» بزند که آیدی‌اش را نوشته‌اید (خطای "
       "CE-110032-7 هم همین است)."},
      {"The PS5's Link Device screen is closed. Open it again.",
       "صفحهٔ Pair Device روی PS5 بسته شده است؛ دوباره بازش کنید و عدد تازه را بنویسید."},
      {"No PS5 answered at that address.",
       "PS5 در این آدرس جواب نداد: روشن یا در حالت استراحت باشد، کامپیوتر و PS5 روی یک مودم باشند و VPN خاموش "
       "باشد."},
      // Exactly the fifth phrase: the PIN row above it says "didn't", so it does not catch this one.
      {"did not accept the PIN or the account", "PS5 کد یا حساب را قبول نکرد: با «حساب دوم» دوباره Pair Device را بزنید."},
      {"Sign in to PlayStation Network first.", "اول آیدی PSN «حساب دوم» را بنویسید و «پیدا کردن حساب» را بزنید."},
      {"The PIN is the 8 digits the PS5 shows.", "کد Pair Device هشت رقم است."},
      {"Linking was cancelled", "وصل کردن لغو شد."},
      // Two phrases: the earlier row wins, wherever each sits in the text.
      {"Linking was cancelled after the PS5 didn't accept the PIN",
       "PS5 کد را قبول نکرد. در PS5 (با «حساب دوم») دوباره Settings › System › Remote Play › Pair Device را بزنید و "
       "عدد تازه را بنویسید."},
      // The search is case-sensitive: another letter case is no hit, and the error stays.
      {"linking was cancelled", "linking was cancelled"},
      {"connection refused", "connection refused"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tesmir_ps5::link_error_text(c.error), c.reply) << c.error;
}

}  // namespace
