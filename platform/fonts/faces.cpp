#include "fonts/faces.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace fonts {
namespace {

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* o) const { FcObjectSetDestroy(o); }
};
struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

// A number of the pattern; a variable font gives a range, read as the value asked for.
int number(FcPattern* p, const char* object, int otherwise) {
  int i = 0;
  if (FcPatternGetInteger(p, object, 0, &i) == FcResultMatch) return i;
  double d = 0;
  if (FcPatternGetDouble(p, object, 0, &d) == FcResultMatch) return static_cast<int>(d);
  return otherwise;
}

}  // namespace

std::vector<Face> list_faces(std::span<const char32_t> probes) {
  std::vector<Face> out;
  // The configuration of the process, loaded once (FONTCONFIG_FILE is read then).
  if (!FcInit()) return out;
  std::unique_ptr<FcPattern, PatternFree> all(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetFree> objects(
      FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_WEIGHT, FC_WIDTH, FC_SLANT, FC_CHARSET, nullptr));
  if (!all || !objects) return out;
  std::unique_ptr<FcFontSet, FontSetFree> set(FcFontList(nullptr, all.get(), objects.get()));
  if (!set) return out;
  out.reserve(static_cast<std::size_t>(set->nfont));
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    Face f;
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      FcChar8* lang = nullptr;
      const bool has_lang = FcPatternGetString(p, FC_FAMILYLANG, n, &lang) == FcResultMatch;
      f.families.emplace_back(reinterpret_cast<const char*>(name),
                              has_lang ? reinterpret_cast<const char*>(lang) : "");
    }
    f.weight = number(p, FC_WEIGHT, kRegularWeight);
    f.width = number(p, FC_WIDTH, kNormalWidth);
    f.slant = number(p, FC_SLANT, kUpright);
    FcCharSet* chars = nullptr;
    const bool has_chars = FcPatternGetCharSet(p, FC_CHARSET, 0, &chars) == FcResultMatch;
    f.has.reserve(probes.size());
    for (char32_t c : probes) f.has.push_back(has_chars && FcCharSetHasChar(chars, static_cast<FcChar32>(c)));
    out.push_back(std::move(f));
  }
  return out;
}

std::string matched_family(std::string_view family, std::string_view lang) {
  if (!FcInit()) return {};
  std::unique_ptr<FcPattern, PatternFree> want(FcPatternCreate());
  if (!want) return {};
  // The names go in as values of their own, never parsed as a pattern (a name may hold ':' or '=').
  const std::string name(family);
  const std::string code(lang);
  if (!name.empty()) FcPatternAddString(want.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  if (!code.empty()) FcPatternAddString(want.get(), FC_LANG, reinterpret_cast<const FcChar8*>(code.c_str()));
  if (!FcConfigSubstitute(nullptr, want.get(), FcMatchPattern)) return {};
  FcDefaultSubstitute(want.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcPattern, PatternFree> got(FcFontMatch(nullptr, want.get(), &result));
  if (!got) return {};
  FcChar8* found = nullptr;
  if (FcPatternGetString(got.get(), FC_FAMILY, 0, &found) != FcResultMatch || !found) return {};
  return reinterpret_cast<const char*>(found);
}

}  // namespace fonts
