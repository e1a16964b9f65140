// The catalogues as entered and as the settings file lists them: what may
// be kept, names told apart, and the key a password is kept under.
#include <gtest/gtest.h>

#include "viewer/catalogue/Catalogue.h"

namespace {

struct Entered {
  Catalogue catalogue;
  CatalogueProblem expected;
};

const std::vector<Catalogue> kKept = {{u"Komga", u"https://komga.example/opds/v1.2/catalog", u"alice"},
                                      {u"\u66f8\u5eab", u"http://192.168.1.5:8080/opds", u""}};

TEST(Catalogues, WhatMayBeKept) {
  const Entered cases[] = {
      {{u"Kavita", u"https://kavita.example/api/opds/key", u""}, CatalogueProblem::None},
      {{u"\u672c\u68da \u00e9t\u00e9", u"HTTPS://Host.example:8443/feed?x=1#top", u"\u00e9l\u00e8ve"},
       CatalogueProblem::None},
      {{u"", u"https://a.example/", u""}, CatalogueProblem::NoName},
      {{std::u16string(kMaxCatalogueName + 1, u'n'), u"https://a.example/", u""}, CatalogueProblem::NameTooLong},
      {{u"KOMGA", u"https://b.example/", u""}, CatalogueProblem::NameTaken},
      {{u"\u66f8\u5eab", u"https://b.example/", u""}, CatalogueProblem::NameTaken},
      {{u"a", u"", u""}, CatalogueProblem::NoUrl},
      {{u"a", u"ftp://a.example/", u""}, CatalogueProblem::NotWebUrl},
      {{u"a", u"file:///home/a", u""}, CatalogueProblem::NotWebUrl},
      {{u"a", u"a.example/opds", u""}, CatalogueProblem::NotWebUrl},
      {{u"a", u"https:///opds", u""}, CatalogueProblem::NotWebUrl},
      {{u"a", u"https://a.example/my feed", u""}, CatalogueProblem::NotWebUrl},
      {{u"a", u"https://bob:secret@a.example/", u""}, CatalogueProblem::UrlCredentials},
      {{u"a", u"https://a.example/@me", u""}, CatalogueProblem::None},
      {{u"a", u"https://a.example/", std::u16string(kMaxCatalogueUser + 1, u'u')}, CatalogueProblem::UserTooLong},
      {{u"a\tb", u"https://a.example/", u""}, CatalogueProblem::ControlCharacters},
      {{u"a", u"https://a.example/", u"bob\n"}, CatalogueProblem::ControlCharacters},
  };
  for (const Entered& entered : cases)
    EXPECT_EQ(CheckCatalogue(entered.catalogue, kKept), entered.expected)
        << std::string(entered.catalogue.url.begin(), entered.catalogue.url.end());
  // Edited in place, a catalogue keeps its own name, in any case.
  EXPECT_EQ(CheckCatalogue({u"komga", u"https://k.example/", u""}, kKept, 0), CatalogueProblem::None);
  EXPECT_EQ(CheckCatalogue({u"komga", u"https://k.example/", u""}, kKept, 1), CatalogueProblem::NameTaken);
}

TEST(Catalogues, TidiedOfSpacesAsEntered) {
  EXPECT_EQ(Tidied({u" \u3000Komga\t", u" https://k.example/ \n", u" bob "}),
            (Catalogue{u"Komga", u"https://k.example/", u"bob"}));
}

// One account on one server, one password; another user or URL, another.
TEST(Catalogues, SecretKeys) {
  const Catalogue a{u"A", u"https://k.example/opds", u"bob"};
  const Catalogue sameAccount{u"B", u"https://k.example/opds", u"bob"};
  EXPECT_EQ(SecretKeyOf(a), SecretKeyOf(sameAccount));
  EXPECT_NE(SecretKeyOf(a), SecretKeyOf({u"A", u"https://k.example/opds", u"bo"}));
  EXPECT_NE(SecretKeyOf(a), SecretKeyOf({u"A", u"https://k.example/opd", u"bob"}));
  EXPECT_NE(SecretKeyOf(a), SecretKeyOf({u"A", u"https://k.example/opds", u""}));
  const std::vector<Catalogue> kept = {a, sameAccount};
  EXPECT_TRUE(SecretKeyInUse(kept, SecretKeyOf(a), 0)) << "the other still uses it";
  EXPECT_FALSE(SecretKeyInUse({a}, SecretKeyOf(a), 0));
}

// A hand-edited or damaged file: texts that are no record or whose
// catalogue does not pass are dropped, the first of two names wins.
TEST(Catalogues, ReadFromTheSettingsRecords) {
  const Catalogue kept{u"\u66f8\u5eab", u"https://k.example/", u"\u00e9l\u00e8ve"};
  EXPECT_EQ(CataloguesFromRecords({CatalogueRecord(kept)}), std::vector<Catalogue>{kept}) << "round trip";
  const std::vector<Catalogue> read = CataloguesFromRecords(
      {u" Komga \thttps://k.example/\tbob", u"\thttps://x.example/\t", u"komga\thttps://y.example/\t",
       u"Feed\tjavascript:alert(1)\t", u"Two\thttps://z/", u"Four\thttps://z/\tu\tx", u"Extra\thttps://z/\t"});
  EXPECT_EQ(read, (std::vector<Catalogue>{{u"Komga", u"https://k.example/", u"bob"}, {u"Extra", u"https://z/", u""}}));
}

}  // namespace
