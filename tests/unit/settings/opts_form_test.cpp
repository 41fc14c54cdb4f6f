// The options window's handlers over settings held in memory.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fakes.h"

namespace ulz {
namespace {

using test::FakeProgram;
using test::MapIni;
using Items = std::vector<std::string>;

// Two plans and the modems of both regions; the key after each list is left
// out, so every list ends with "Inconnu". The rates differ from the defaults.
void writeConfig(MapIni& config) {
    // "ping" key 1 is the count of host items, so keys 4 to 6 fill the host list. Keys 2 and 3 are
    // the Bas-Rhin and Haut-Rhin regional hosts. Key 0 of "forfait", "modembr" and "modemhr"
    // counts each list, and keys 1 onward hold the items. In "vdown" and "vup", key 0 holds the
    // rates used with no plan chosen, and key n holds those of plan n-1.
    const char* entries[][3] = {
        {"ping", "1", "6"},          {"ping", "2", "192.0.2.10"}, {"ping", "3", "192.0.2.20"},
        {"ping", "4", "192.0.2.30"}, {"ping", "5", "192.0.2.40"}, {"ping", "6", "192.0.2.50"},
        {"forfait", "0", "2"},       {"forfait", "1", "Plan A"},  {"forfait", "2", "Plan B"},
        {"vdown", "0", "300000"},    {"vdown", "1", "2048000"},   {"vdown", "2", "1024000"},
        {"vup", "0", "75000"},       {"vup", "1", "256000"},      {"vup", "2", "512000"},
        {"modembr", "0", "2"},       {"modembr", "1", "Modem A"}, {"modembr", "2", "Modem B"},
        {"modemhr", "0", "1"},       {"modemhr", "1", "Modem C"},
    };
    for (const auto& [section, key, value] : entries) config.set(section, key, value);
}

class OptsFormTest : public ::testing::Test {
protected:
    // Only config.ini is filled, so start() is a first start unless a test saves perso values
    // before calling it.
    OptsFormTest() { writeConfig(program.config); }

    // Each call starts the program again, so it reads perso.ini afresh;
    // FibreRatesFromTheSettingsFiles uses this to restart.
    OptsForm& start() { return program.start().Opts; }
    MainForm& form1() { return program.app->Form1; }

    // What the window does on the user's choice: the selection, then the event.
    void chooseRegion(int index) {
        // The change handler reads the box's selection, so the selection has to be made before the
        // event fires.
        program.app->Opts.cbRegion.select(index);
        program.app->Opts.cbRegionChange();
    }
    void choosePlan(int index) {
        program.app->Opts.cbForfait.select(index);
        program.app->Opts.cbForfaitChange();
    }

    FakeProgram program;
};

// --- First start, without perso.ini --------------------------------------

struct FirstStartCase {
    const char* name;
    bool withConfig;
    Items plans, modems;
    const char* regionalHost;
    const char* down;
    const char* up;
};
std::ostream& operator<<(std::ostream& os, const FirstStartCase& c) {
    return os << c.name;
}

class OptsFirstStartTest : public OptsFormTest,
                           public ::testing::WithParamInterface<FirstStartCase> {};

TEST_P(OptsFirstStartTest, NothingChosenHautRhinListsAndRatesOfKeyZero) {
    const FirstStartCase& c = GetParam();
    // Emptying config.ini leaves every list with only "Inconnu" and every rate at its built-in
    // default.
    if (!c.withConfig) program.config.values.clear();
    const OptsForm& opts = start();

    EXPECT_EQ(opts.cbRegion.items, (Items{"Bas-Rhin", "Haut-Rhin"}));
    EXPECT_EQ(opts.cbRegion.itemIndex, -1);
    EXPECT_EQ(opts.cbForfait.items, c.plans);
    EXPECT_EQ(opts.cbForfait.itemIndex, -1);
    EXPECT_EQ(opts.cbModem.items, c.modems);
    EXPECT_EQ(opts.cbModem.itemIndex, -1);
    EXPECT_EQ(opts.down.text, c.down);
    EXPECT_EQ(opts.up.text, c.up);
    EXPECT_FALSE(opts.down.enabled);
    EXPECT_FALSE(opts.up.enabled);

    // With no region chosen, the lists and the regional host are those of Haut-Rhin (ping key 3).
    // The host is put first in the main window's list, selected, and given to the pinger.
    EXPECT_EQ(form1().host.items.front(), c.regionalHost);
    EXPECT_EQ(form1().host.itemIndex, 0);
    EXPECT_EQ(form1().host.text, c.regionalHost);
    EXPECT_EQ(program.pinger.address, c.regionalHost);
    // Opening the window writes nothing to perso.ini.
    EXPECT_TRUE(program.perso.writes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Configs, OptsFirstStartTest,
    ::testing::Values(
        FirstStartCase{"WithConfig",
                       true,
                       {"Plan A", "Plan B", "Inconnu"},
                       {"Modem C", "Inconnu"},
                       "192.0.2.20",
                       "300000",
                       "75000"},
        FirstStartCase{
            "WithoutConfig", false, {"Inconnu"}, {"Inconnu"}, "localhost", "512000", "128000"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Region ----------------------------------------------------------------

struct RegionCase {
    const char* name;
    int index;
    Items modems;
    const char* host;
};
std::ostream& operator<<(std::ostream& os, const RegionCase& c) {
    return os << c.name;
}

class OptsRegionTest : public OptsFormTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(OptsRegionTest, RefillsModemsAndPutsTheRegionalHostFirst) {
    const RegionCase& c = GetParam();
    start();
    // The user had typed a host of their own, and the pinger followed it.
    form1().host.text = "example.test";
    form1().host.itemIndex = -1;
    form1().hostChange();

    // Choosing a region replaces whatever host the user had typed: the regional host goes back
    // first in the list, is selected and goes to the pinger.
    chooseRegion(c.index);

    const OptsForm& opts = program.app->Opts;
    EXPECT_EQ(opts.cbModem.items, c.modems);
    EXPECT_EQ(opts.cbModem.itemIndex, -1);
    EXPECT_EQ(opts.cbModem.text, "");
    // Only the first item changes; ping keys 4 to 6 stay after it.
    EXPECT_EQ(form1().host.items, (Items{c.host, "192.0.2.30", "192.0.2.40", "192.0.2.50"}));
    EXPECT_EQ(form1().host.itemIndex, 0);
    EXPECT_EQ(form1().host.text, c.host);
    EXPECT_EQ(program.pinger.address, c.host);
}

INSTANTIATE_TEST_SUITE_P(
    Regions, OptsRegionTest,
    ::testing::Values(RegionCase{"BasRhin", 0, {"Modem A", "Modem B", "Inconnu"}, "192.0.2.10"},
                      RegionCase{"HautRhin", 1, {"Modem C", "Inconnu"}, "192.0.2.20"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Plan -----------------------------------------------------------------

struct PlanCase {
    const char* name;
    std::optional<std::pair<const char*, const char*>> unlistedRates;  // keys "3" of vdown/vup
    int index;
    bool typed;
    const char* down;
    const char* up;
};
std::ostream& operator<<(std::ostream& os, const PlanCase& c) {
    return os << c.name;
}

class OptsPlanTest : public OptsFormTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(OptsPlanTest, RatesOfThePlanEditableOnlyForInconnu) {
    const PlanCase& c = GetParam();
    if (c.unlistedRates) {
        program.config.set("vdown", "3", c.unlistedRates->first);
        program.config.set("vup", "3", c.unlistedRates->second);
    }
    OptsForm& opts = start();
    opts.down.text = "777";
    opts.up.text = "888";

    // A listed plan at index i takes rates from key i+1 and locks the fields: index 0 gives
    // 2048000 and 256000. "Inconnu", at index 2 (the plan count), takes key 3 if present, else
    // 512000 and 128000, and unlocks the fields. Either way the typed 777 and 888 are replaced.
    choosePlan(c.index);

    EXPECT_EQ(opts.down.enabled, c.typed);
    EXPECT_EQ(opts.up.enabled, c.typed);
    EXPECT_EQ(opts.down.text, c.down);
    EXPECT_EQ(opts.up.text, c.up);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, OptsPlanTest,
    ::testing::Values(PlanCase{"FirstPlan", std::nullopt, 0, false, "2048000", "256000"},
                      PlanCase{"SecondPlan", std::nullopt, 1, false, "1024000", "512000"},
                      PlanCase{"InconnuResetsToDefaults", std::nullopt, 2, true, "512000",
                               "128000"},
                      PlanCase{"InconnuWithConfigRates", std::pair{"4096000", "1024000"}, 2, true,
                               "4096000", "1024000"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Saved choices ----------------------------------------------------------

struct SavedCase {
    const char* name;
    const char *region, *forfait, *modem;
    int regionIndex, forfaitIndex, modemIndex;
    const char* modemText;
};
std::ostream& operator<<(std::ostream& os, const SavedCase& c) {
    return os << c.name;
}

class OptsSavedTest : public OptsFormTest, public ::testing::WithParamInterface<SavedCase> {};

TEST_P(OptsSavedTest, StartUpRestoresTheSavedPositions) {
    const SavedCase& c = GetParam();
    program.perso.set("perso", "region", c.region);
    program.perso.set("perso", "forfait", c.forfait);
    program.perso.set("perso", "modem", c.modem);
    // Saved values are read as integers. The modem position counts in the saved region's list, so
    // Haut-Rhin's position 1 is "Inconnu". Positions out of range, and text that is not a number,
    // leave the box with no selection and empty text.
    const OptsForm& opts = start();
    EXPECT_EQ(opts.cbRegion.itemIndex, c.regionIndex);
    EXPECT_EQ(opts.cbForfait.itemIndex, c.forfaitIndex);
    EXPECT_EQ(opts.cbModem.itemIndex, c.modemIndex);
    EXPECT_EQ(opts.cbModem.text, c.modemText);
}

INSTANTIATE_TEST_SUITE_P(Positions, OptsSavedTest,
                         ::testing::Values(
                             // The modem position counts in the list of the saved region.
                             SavedCase{"BasRhinModemB", "0", "1", "1", 0, 1, 1, "Modem B"},
                             SavedCase{"HautRhinSecondModemIsInconnu", "1", "0", "1", 1, 0, 1,
                                       "Inconnu"},
                             // Positions the lists no longer cover leave them without a selection.
                             SavedCase{"OutOfRange", "5", "7", "9", -1, -1, -1, ""},
                             SavedCase{"NotNumbers", "x", "", "one", -1, -1, -1, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptsFormTest, SavedModemIsRestoredOnlyAtStartUp) {
    program.perso.set("perso", "region", "0");
    program.perso.set("perso", "modem", "1");
    OptsForm& opts = start();
    ASSERT_EQ(opts.cbModem.text, "Modem B");

    // Same region again: the list is rebuilt and the saved modem is not reapplied.
    chooseRegion(0);
    EXPECT_EQ(opts.cbModem.items, (Items{"Modem A", "Modem B", "Inconnu"}));
    EXPECT_EQ(opts.cbModem.itemIndex, -1);
    chooseRegion(1);
    EXPECT_EQ(opts.cbModem.itemIndex, -1);
}

struct SavedRatesCase {
    const char* name;
    const char* forfait;
    bool ratesSaved;
    const char* down;
    const char* up;
};
std::ostream& operator<<(std::ostream& os, const SavedRatesCase& c) {
    return os << c.name;
}

class OptsSavedRatesTest : public OptsFormTest,
                           public ::testing::WithParamInterface<SavedRatesCase> {};

TEST_P(OptsSavedRatesTest, TypedRatesComeBackOnlyForInconnu) {
    const SavedRatesCase& c = GetParam();
    program.perso.set("perso", "forfait", c.forfait);
    if (c.ratesSaved) {
        program.perso.set("perso", "down", "640000");
        program.perso.set("perso", "up", "160000");
    }
    // Saved rates return only when the saved plan is "Inconnu" (2, the plan count). Plan 1 reads
    // config key 2 (1024000 and 512000), and -1 reads key 0 (300000 and 75000).
    const OptsForm& opts = start();
    EXPECT_EQ(opts.down.text, c.down);
    EXPECT_EQ(opts.up.text, c.up);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, OptsSavedRatesTest,
    ::testing::Values(SavedRatesCase{"InconnuRestoresTypedRates", "2", true, "640000", "160000"},
                      SavedRatesCase{"InconnuWithoutSavedRates", "2", false, "512000", "128000"},
                      // A listed plan's rates come from config.ini, whatever was saved.
                      SavedRatesCase{"ListedPlanIgnoresSavedRates", "1", true, "1024000", "512000"},
                      SavedRatesCase{"NoPlanIgnoresSavedRates", "-1", true, "300000", "75000"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- OK -------------------------------------------------------------------

TEST_F(OptsFormTest, OkWritesTheKeysInOrderAndCloses) {
    OptsForm& opts = start();
    // Opening the options disables the main window; OK gives it back.
    form1().Configurer1Click();
    chooseRegion(0);
    opts.cbModem.select(1);
    choosePlan(2);
    opts.down.text = "640000";
    opts.up.text = "1,5 Mbit";  // saved unchanged: the readers fall back to the default
    opts.cbFamille.select(2);
    opts.cbAlerte.checked = true;
    opts.cbAlerteClick();
    opts.seuil.text = "40";
    opts.fois.text = "deux";  // saved unchanged, as the rates

    // OK writes eleven keys in the fixed order below and saves the file once. Rate and count
    // fields are written as their text, without checks.
    opts.Button1Click();

    EXPECT_EQ(program.perso.writes,
              (Items{"perso/region=0", "perso/forfait=2", "perso/down=640000", "perso/up=1,5 Mbit",
                     "perso/modem=1", "perso/passif=0", "perso/famille=2", "perso/latence=1",
                     "perso/alerte=1", "perso/alerte_seuil=40", "perso/alerte_fois=deux"}));
    EXPECT_EQ(program.perso.saves, 1);
    EXPECT_FALSE(opts.window.visible);
    EXPECT_TRUE(form1().window.enabled);
}

// With nothing chosen, each position is written as -1 and each field with what the window showed
// at start.
TEST_F(OptsFormTest, OkWithNothingChosenWritesMinusOne) {
    program.config.values.clear();
    OptsForm& opts = start();
    opts.Button1Click();
    EXPECT_EQ(program.perso.writes,
              (Items{"perso/region=-1", "perso/forfait=-1", "perso/down=512000", "perso/up=128000",
                     "perso/modem=-1", "perso/passif=0", "perso/famille=0", "perso/latence=1",
                     "perso/alerte=0", "perso/alerte_seuil=50", "perso/alerte_fois=3"}));
}

// --- The warning of a download under the plan ----------------------------------

struct DownAlertCase {
    const char* name;
    const char *on, *percent, *count;  // saved in perso.ini, nullptr when absent
    bool checked;
    const char *percentText, *countText;
    std::optional<DownAlertRule> rule;
};

TEST_F(OptsFormTest, DownAlertFromTheSavedChoicesOffByDefault) {
    // downAlert() gives a rule only while the box is ticked. Each figure that is not usable falls
    // back on its own ("moitié" gives 50, a count of 0 gives 3, 150 gives 50 while the count 2 is
    // kept), and the fields keep the typed text. A saved "oui" leaves the box unticked.
    const DownAlertCase cases[] = {
        {"nothing saved: off, 50 % and 3 times", nullptr, nullptr, nullptr, false, "50", "3", {}},
        {"saved on", "1", "30", "5", true, "30", "5", DownAlertRule{30, 5}},
        {"saved off keeps its figures", "0", "30", "5", false, "30", "5", {}},
        {"on without figures", "1", nullptr, nullptr, true, "50", "3", DownAlertRule{50, 3}},
        {"typed figures that are no numbers", "1", "moitié", "0", true, "moitié", "0",
         DownAlertRule{50, 3}},
        {"a share above the plan", "1", "150", "2", true, "150", "2", DownAlertRule{50, 2}},
        {"not a number for the box", "oui", "30", "5", false, "30", "5", {}},
    };
    for (const DownAlertCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own program, so values saved in perso.ini do not carry over from
        // one case to the next.
        FakeProgram p;
        writeConfig(p.config);
        if (c.on) p.perso.set("perso", "alerte", c.on);
        if (c.percent) p.perso.set("perso", "alerte_seuil", c.percent);
        if (c.count) p.perso.set("perso", "alerte_fois", c.count);
        OptsForm& opts = p.start().Opts;
        EXPECT_EQ(opts.cbAlerte.caption, "Prévenir si le débit descendant est sous");
        EXPECT_EQ(opts.cbAlerte.checked, c.checked);
        EXPECT_EQ(opts.seuil.text, c.percentText);
        EXPECT_EQ(opts.fois.text, c.countText);
        // Typed only while the box is ticked.
        EXPECT_EQ(opts.seuil.enabled, c.checked);
        EXPECT_EQ(opts.fois.enabled, c.checked);
        EXPECT_EQ(opts.downAlert(), c.rule);

        // Ticking or unticking the box switches both fields and the rule at once, without OK.
        opts.cbAlerte.checked = !c.checked;
        opts.cbAlerteClick();
        EXPECT_EQ(opts.seuil.enabled, !c.checked);
        EXPECT_EQ(opts.fois.enabled, !c.checked);
        EXPECT_EQ(opts.downAlert().has_value(), !c.checked);
    }
}

// --- The IP version of the tests ---------------------------------------------

struct FamilyCase {
    const char* saved;  // perso.ini's "famille", nullptr when absent
    int position;
    AddressFamily family;
};
std::ostream& operator<<(std::ostream& os, const FamilyCase& c) {
    return os << (c.saved ? c.saved : "(absent)");
}

class OptsFamilyTest : public OptsFormTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(OptsFamilyTest, SavedChoiceComesBackAndAnythingElseIsAuto) {
    if (GetParam().saved) program.perso.set("perso", "famille", GetParam().saved);
    // Only the saved values 0, 1 and 2 select their own position; any other value, or no value,
    // selects Auto at position 0.
    const OptsForm& opts = start();
    EXPECT_EQ(opts.cbFamille.items, (Items{"Auto", "IPv4", "IPv6"}));
    EXPECT_EQ(opts.cbFamille.itemIndex, GetParam().position);
    EXPECT_EQ(opts.family(), GetParam().family);
}

INSTANTIATE_TEST_SUITE_P(Saved, OptsFamilyTest,
                         ::testing::Values(FamilyCase{nullptr, 0, AddressFamily::Auto},
                                           FamilyCase{"0", 0, AddressFamily::Auto},
                                           FamilyCase{"1", 1, AddressFamily::IPv4},
                                           FamilyCase{"2", 2, AddressFamily::IPv6},
                                           FamilyCase{"3", 0, AddressFamily::Auto},
                                           FamilyCase{"-1", 0, AddressFamily::Auto},
                                           FamilyCase{"v6", 0, AddressFamily::Auto}));

// The choice holds from the next request and the next transfer on, in every
// test, before OK and without it.
TEST_F(OptsFormTest, FamilyGoesWithEveryRequestAndEveryTransfer) {
    OptsForm& opts = start();
    MainForm& form = form1();
    form.Button1Click();  // the statistics test
    form.PingCollectTimer();
    program.pinger.reply(20);
    // The box is changed without any change handler or OK, so the family is read from the box at
    // each request: Auto, then IPv6, then IPv4 for the benchmark.
    opts.cbFamille.select(2);
    form.PingCollectTimer();
    program.pinger.reply(20);
    form.Button1Click();
    opts.cbFamille.select(1);
    form.Button2Click();  // the ping benchmark
    form.PingCollectTimer();
    program.pinger.reply(20);
    form.Button2Click();
    EXPECT_EQ(program.pinger.families,
              (std::vector{AddressFamily::Auto, AddressFamily::IPv6, AddressFamily::IPv4}));

    opts.cbFamille.select(2);
    form.StartStopTransfer("Button5");
    // The first transfer ends with a failure before the second one starts; each transfer keeps the
    // family it started with.
    program.ftp.fail("x");
    opts.cbFamille.select(0);
    form.StartStopTransfer("Button7");
    ASSERT_EQ(program.ftp.transfers.size(), 2u);
    EXPECT_EQ(program.ftp.transfers[0].family, AddressFamily::IPv6);
    EXPECT_EQ(program.ftp.transfers[1].family, AddressFamily::Auto);
}

struct PassiveCase {
    const char* name;
    const char* providerDefault;  // config.ini [ftpserv] 20, nullptr: absent
    const char* saved;            // perso.ini [perso] passif, nullptr: absent
    bool checked;
};

// The user's saved choice wins over the provider's default; OK saves the box.
TEST_F(OptsFormTest, PassiveModeFromTheSavedChoiceElseTheProvider) {
    // Saved "passif" is read as an integer, so "0x1" counts as passive. A saved value that is not
    // a number falls back to config.ini's [ftpserv] key 20, and a provider value that is not a
    // number means active.
    const PassiveCase cases[] = {
        {"nothing anywhere: active", nullptr, nullptr, false},
        {"provider passive", "1", nullptr, true},
        {"provider active", "0", nullptr, false},
        {"provider not a number", "oui", nullptr, false},
        {"saved active over provider passive", "1", "0", false},
        {"saved passive over provider active", "0", "1", true},
        {"saved passive, no provider key", nullptr, "1", true},
        {"saved in hexadecimal", nullptr, "0x1", true},
        {"saved not a number: the provider's", "1", "?", true},
    };
    for (const PassiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProgram p;
        writeConfig(p.config);
        if (c.providerDefault) p.config.set("ftpserv", "20", c.providerDefault);
        if (c.saved) p.perso.set("perso", "passif", c.saved);
        OptsForm& opts = p.start().Opts;
        EXPECT_EQ(opts.cbPassif.checked, c.checked);
        EXPECT_EQ(opts.cbPassif.caption, "Mode passif (box, pare-feu)");

        // The box is flipped before OK, so the matching write shows that OK saves the box as it
        // stands, not as it was loaded.
        opts.cbPassif.checked = !c.checked;
        opts.Button1Click();
        const auto& w = p.perso.writes;
        EXPECT_NE(std::find(w.begin(), w.end(), c.checked ? "perso/passif=0" : "perso/passif=1"),
                  w.end());
    }
}

// The parameter is the key that the file refuses: the first, one in the
// middle or the last of those that OK saves.
class OptsRefusedWriteTest : public ::testing::TestWithParam<std::string> {};

TEST_P(OptsRefusedWriteTest, SavesNothingAndStaysOpen) {
    test::FakePinger pinger;
    test::FakeMessages messages;
    MapIni config{"/fake/config.ini"};
    MapIni perso;
    perso.set("perso", "region", "1");
    perso.set("perso", "modem", "0");
    const auto before = perso.values;
    // The fake perso.ini refuses a write of this key; OK must throw IniWriteError to its caller.
    perso.refusedKey = GetParam();
    test::FakeInterfaceTable interfaces;
    test::FakeFtpClient ftp;
    test::FakeLocalFiles files;
    test::FakeClock clock;
    test::FakeFileWriter writer;
    // The program is built from its services one by one, so the perso.ini set up above, with its
    // refused key, is the one the window uses.
    App app(Services{pinger, messages, config, perso, interfaces, ftp, files, clock, writer});
    app.Form1.Configurer1Click();
    // The region is selected without its change event; OK still has a value to write for it.
    app.Opts.cbRegion.select(0);

    try {
        app.Opts.Button1Click();
        FAIL() << "the refused write did not reach the caller";
    } catch (const IniWriteError& e) {
        EXPECT_STREQ(e.what(), "Impossible d'écrire dans /fake/perso.ini");
    }
    // Neither the values nor the write log change, even for keys OK writes ahead of the refused
    // one: nothing is saved unless every key is accepted.
    EXPECT_EQ(perso.values, before);
    EXPECT_EQ(perso.writes, Items{});
    // After the failure the window stays open and the main window stays disabled until the window
    // is closed.
    EXPECT_TRUE(app.Opts.window.visible);
    EXPECT_FALSE(app.Form1.window.enabled);

    // Closed by its caption button instead, it gives the main window back.
    app.Opts.FormClose();
    EXPECT_FALSE(app.Opts.window.visible);
    EXPECT_TRUE(app.Form1.window.enabled);
}

INSTANTIATE_TEST_SUITE_P(RefusedAt, OptsRefusedWriteTest,
                         ::testing::Values("region", "down", "modem", "passif", "famille"));

// --- Rates as the measurements read them -------------------------------------

struct RateCase {
    const char* text;
    std::int64_t down, up;
};
std::ostream& operator<<(std::ostream& os, const RateCase& c) {
    return os << '"' << c.text << '"';
}

class OptsRateTest : public OptsFormTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(OptsRateTest, TextOrDefaultNeverZero) {
    const RateCase& c = GetParam();
    OptsForm& opts = start();
    opts.down.text = c.text;
    opts.up.text = c.text;
    // The text is read as a 64-bit integer with surrounding spaces trimmed (" 2048 " gives 2048).
    // Empty text, text that is not a number, zero, any negative value, a value past INT64_MAX and
    // exponent notation all give the defaults 512000 down and 128000 up.
    EXPECT_EQ(opts.downRate(), c.down);
    EXPECT_EQ(opts.upRate(), c.up);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OptsRateTest,
    ::testing::Values(RateCase{"", 512000, 128000}, RateCase{"abc", 512000, 128000},
                      RateCase{"0", 512000, 128000}, RateCase{"-5", 512000, 128000},
                      RateCase{"1024000", 1024000, 1024000}, RateCase{" 2048 ", 2048, 2048},
                      // Fibre plans pass 2^31 bit/s.
                      RateCase{"2147483648", 2147483648, 2147483648},
                      RateCase{"8000000000", 8000000000, 8000000000},
                      RateCase{"10000000000", 10000000000, 10000000000},
                      RateCase{"9223372036854775807", 9223372036854775807, 9223372036854775807},
                      // Beyond 64 bits, or negative beyond 32: still no rate.
                      RateCase{"9223372036854775808", 512000, 128000},
                      RateCase{"-8000000000", 512000, 128000}, RateCase{"8e9", 512000, 128000}));

TEST_F(OptsFormTest, TypedRatesHoldAtOnce) {
    OptsForm& opts = start();
    choosePlan(2);
    opts.down.text = "640000";
    // A typed rate counts at once, before OK; choosing a listed plan afterwards replaces it with
    // that plan's rate from config.ini.
    EXPECT_EQ(opts.downRate(), 640000);
    choosePlan(0);
    EXPECT_EQ(opts.downRate(), 2048000);
}

// A fibre plan's rates pass 2^31 bit/s, from config.ini and from the rates
// saved for "Inconnu" alike.
TEST_F(OptsFormTest, FibreRatesFromTheSettingsFiles) {
    program.config.set("vdown", "2", "8000000000");
    program.config.set("vup", "2", "4000000000");
    OptsForm& opts = start();
    // Plan index 1 reads key 2 of vdown and vup, which hold values past 2^31 here.
    choosePlan(1);
    EXPECT_EQ(opts.downRate(), 8000000000);
    EXPECT_EQ(opts.upRate(), 4000000000);

    program.perso.set("perso", "forfait", "2");
    program.perso.set("perso", "down", "10000000000");
    program.perso.set("perso", "up", "2147483648");
    // The restart reads perso.ini again: with "Inconnu" saved, its typed rates come back in full
    // 64-bit range.
    const OptsForm& restarted = start();
    EXPECT_EQ(restarted.downRate(), 10000000000);
    EXPECT_EQ(restarted.upRate(), 2147483648);
}

// A count far beyond any real list still lets the window open.
TEST_F(OptsFormTest, HugeListCountsStayBounded) {
    program.config.set("forfait", "0", "2147483647");
    program.config.set("modemhr", "0", "2147483647");
    const OptsForm& opts = start();
    // A count of 2147483647 is capped, so each list holds 1000 items and still starts with the
    // first configured item.
    EXPECT_EQ(opts.cbForfait.items.size(), 1000u);
    EXPECT_EQ(opts.cbModem.items.size(), 1000u);
    EXPECT_EQ(opts.cbForfait.items[0], "Plan A");
}

}  // namespace
}  // namespace ulz
