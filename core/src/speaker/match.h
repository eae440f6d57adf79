#pragma once
// Speaker names as the recogniser reads them: letters and folding of a name candidate, the similarity of two texts,
// label cleaning, the canonical form of a two-part name, the fuzzy lookup among the known names, and the tests for a
// known name and a generic role. Every function is pure; the tables are built once and only read afterwards.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace speaker {

// The number of letters of the text.
std::size_t letter_count(std::string_view s);
// The label end marks "," "." ";" and "…".
bool is_label_end_mark(char32_t c);
// The text without its trailing "," "." ":" ";" and "…".
std::string_view trim_label_marks(std::string_view s);

// The generic speaker roles: English (lower case) and Arabic.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 79> kRoleWords = {{
    {"cop", "\u0627\u0644\u0634\u0631\u0637\u064A"},
    {"cops", "\u0627\u0644\u0634\u0631\u0637\u0629"},
    {"police", "\u0627\u0644\u0634\u0631\u0637\u0629"},
    {"police officer", "\u0636\u0627\u0628\u0637 \u0627\u0644\u0634\u0631\u0637\u0629"},
    {"officer", "\u0627\u0644\u0636\u0627\u0628\u0637"},
    {"deputy", "\u0646\u0627\u0626\u0628 \u0627\u0644\u0634\u0631\u064A\u0641"},
    {"sheriff", "\u0627\u0644\u0634\u0631\u064A\u0641"},
    {"trooper", "\u0634\u0631\u0637\u064A \u0627\u0644\u0648\u0644\u0627\u064A\u0629"},
    {"detective", "\u0627\u0644\u0645\u062D\u0642\u0642"},
    {"sergeant", "\u0627\u0644\u0631\u0642\u064A\u0628"},
    {"captain", "\u0627\u0644\u0646\u0642\u064A\u0628"},
    {"agent", "\u0627\u0644\u0639\u0645\u064A\u0644"},
    {"soldier", "\u0627\u0644\u062C\u0646\u062F\u064A"},
    {"guard", "\u0627\u0644\u062D\u0627\u0631\u0633"},
    {"prison guard", "\u062D\u0627\u0631\u0633 \u0627\u0644\u0633\u062C\u0646"},
    {"security guard", "\u062D\u0627\u0631\u0633 \u0627\u0644\u0623\u0645\u0646"},
    {"security", "\u0627\u0644\u0623\u0645\u0646"},
    {"bouncer", "\u062D\u0627\u0631\u0633 \u0627\u0644\u0645\u0644\u0647\u0649"},
    {"dispatch", "\u0645\u0631\u0643\u0632 \u0627\u0644\u0628\u0644\u0627\u063A\u0627\u062A"},
    {"dispatcher", "\u0645\u0631\u0643\u0632 \u0627\u0644\u0628\u0644\u0627\u063A\u0627\u062A"},
    {"operator", "\u0639\u0627\u0645\u0644 \u0627\u0644\u0647\u0627\u062A\u0641"},
    {"pilot", "\u0627\u0644\u0637\u064A\u0627\u0631"},
    {"driver", "\u0627\u0644\u0633\u0627\u0626\u0642"},
    {"cashier", "\u0623\u0645\u064A\u0646 \u0627\u0644\u0635\u0646\u062F\u0648\u0642"},
    {"clerk", "\u0627\u0644\u0645\u0648\u0638\u0641"},
    {"teller", "\u0627\u0644\u0635\u0631\u0651\u0627\u0641"},
    {"bank teller", "\u0635\u0631\u0651\u0627\u0641 \u0627\u0644\u0628\u0646\u0643"},
    {"bartender", "\u0627\u0644\u0646\u0627\u062F\u0644"},
    {"waiter", "\u0627\u0644\u0646\u0627\u062F\u0644"},
    {"waitress", "\u0627\u0644\u0646\u0627\u062F\u0644\u0629"},
    {"customer", "\u0627\u0644\u0632\u0628\u0648\u0646"},
    {"shopkeeper", "\u0635\u0627\u062D\u0628 \u0627\u0644\u0645\u062A\u062C\u0631"},
    {"owner", "\u0627\u0644\u0645\u0627\u0644\u0643"},
    {"manager", "\u0627\u0644\u0645\u062F\u064A\u0631"},
    {"boss", "\u0627\u0644\u0632\u0639\u064A\u0645"},
    {"worker", "\u0627\u0644\u0639\u0627\u0645\u0644"},
    {"mechanic", "\u0627\u0644\u0645\u064A\u0643\u0627\u0646\u064A\u0643\u064A"},
    {"attendant", "\u0627\u0644\u0639\u0627\u0645\u0644"},
    {"salesman", "\u0627\u0644\u0628\u0627\u0626\u0639"},
    {"dealer", "\u0627\u0644\u062A\u0627\u062C\u0631"},
    {"doctor", "\u0627\u0644\u0637\u0628\u064A\u0628"},
    {"nurse", "\u0627\u0644\u0645\u0645\u0631\u0636\u0629"},
    {"paramedic", "\u0627\u0644\u0645\u0633\u0639\u0641"},
    {"reporter", "\u0627\u0644\u0645\u0631\u0627\u0633\u0644"},
    {"news anchor", "\u0645\u0630\u064A\u0639 \u0627\u0644\u0623\u062E\u0628\u0627\u0631"},
    {"anchor", "\u0627\u0644\u0645\u0630\u064A\u0639"},
    {"announcer", "\u0627\u0644\u0645\u0630\u064A\u0639"},
    {"host", "\u0627\u0644\u0645\u0642\u062F\u0651\u0645"},
    {"radio host", "\u0645\u0630\u064A\u0639 \u0627\u0644\u0631\u0627\u062F\u064A\u0648"},
    {"dj", "\u0645\u0646\u0633\u0651\u0642 \u0627\u0644\u0623\u063A\u0627\u0646\u064A"},
    {"caller", "\u0627\u0644\u0645\u062A\u0635\u0644"},
    {"voice", "\u0627\u0644\u0635\u0648\u062A"},
    {"man", "\u0627\u0644\u0631\u062C\u0644"},
    {"woman", "\u0627\u0644\u0645\u0631\u0623\u0629"},
    {"guy", "\u0627\u0644\u0631\u062C\u0644"},
    {"girl", "\u0627\u0644\u0641\u062A\u0627\u0629"},
    {"boy", "\u0627\u0644\u0641\u062A\u0649"},
    {"kid", "\u0627\u0644\u0637\u0641\u0644"},
    {"old man", "\u0627\u0644\u0639\u062C\u0648\u0632"},
    {"old woman", "\u0627\u0644\u0639\u062C\u0648\u0632"},
    {"homeless man", "\u0627\u0644\u0645\u0634\u0631\u0651\u062F"},
    {"pedestrian", "\u0623\u062D\u062F \u0627\u0644\u0645\u0627\u0631\u0629"},
    {"passerby", "\u0623\u062D\u062F \u0627\u0644\u0645\u0627\u0631\u0629"},
    {"local", "\u0623\u062D\u062F \u0627\u0644\u0633\u0643\u0627\u0646"},
    {"neighbor", "\u0627\u0644\u062C\u0627\u0631"},
    {"neighbour", "\u0627\u0644\u062C\u0627\u0631"},
    {"tourist", "\u0627\u0644\u0633\u0627\u0626\u062D"},
    {"stranger", "\u0627\u0644\u063A\u0631\u064A\u0628"},
    {"hostage", "\u0627\u0644\u0631\u0647\u064A\u0646\u0629"},
    {"inmate", "\u0627\u0644\u0633\u062C\u064A\u0646"},
    {"prisoner", "\u0627\u0644\u0633\u062C\u064A\u0646"},
    {"thug", "\u0627\u0644\u0628\u0644\u0637\u062C\u064A"},
    {"goon", "\u0627\u0644\u0628\u0644\u0637\u062C\u064A"},
    {"gangster", "\u0631\u062C\u0644 \u0627\u0644\u0639\u0635\u0627\u0628\u0629"},
    {"gang member", "\u0639\u0636\u0648 \u0627\u0644\u0639\u0635\u0627\u0628\u0629"},
    {"biker", "\u0633\u0627\u0626\u0642 \u0627\u0644\u062F\u0631\u0627\u062C\u0629"},
    {"crowd", "\u0627\u0644\u062D\u0634\u062F"},
    {"everyone", "\u0627\u0644\u062C\u0645\u064A\u0639"},
    {"all", "\u0627\u0644\u062C\u0645\u064A\u0639"},
}};

// The folded form of a name candidate: marks unified, lower-cased, "rn" written "m", the recogniser's look-alikes
// ("!" "1" "|" as l, "0" as o, "4" as a, "5" as s) mapped, other characters than letters, space, "'" and "-"
// dropped, words joined by single spaces. «Ma rn!e» gives «ma mle».
std::string fold_name(std::string_view text);

// 1 - (Levenshtein distance of the lower-cased texts, in characters) / max(length, length, 1).
double text_similarity(std::string_view a, std::string_view b);

// dash_marks, then trailing ":" removed, then trailing "," "." ";" "…" removed, then trimmed. «JASON::» gives «JASON».
std::string clean_label(std::string_view text);

// The whole two-part name (Bae-Luxe, Dre'Quan) whose letters equal the name's letters ignoring case, or the name.
std::string canonical_name(std::string_view name);

// The best-matching known name, each word capitalised («Real Dimez»), when it scores 0.75 or more: the built-in
// names first, then the keys of the name list in the list's order (each at its first line), ties to the earlier.
std::optional<std::string> lookup_name(std::string_view text);

// The built-in Arabic form of a key: the exact key, else for 7 or more letters the closest built-in name scoring
// 0.85 or more on letters (the later of equal scores).
std::optional<std::string> builtin_name(std::string_view key);

// The name list's Arabic for a lower-case key, exactly as stored.
std::optional<std::string> phrasebook_name(std::string_view key);

// Whether the word (marks unified, lower-cased) is a built-in name or a key of the name list.
bool is_known_name(std::string_view word);

// Whether the label, lower-cased, or its first word is a generic role («Officer Jones»).
bool is_role_word(std::string_view label);

}  // namespace speaker
