#include "core/settings/opts_form.h"

#include <limits>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/common/number_text.h"
#include "core/settings/ini_list.h"
#include "core/settings/settings.h"

namespace ulz {
namespace {

// Appends the texts of keys "1" up to count + 1 of `section`, where key "0"
// holds the count, read anew before each test. The key after the last entry
// is usually absent, so the list ends with "Inconnu".
void appendList(const IniFile& config, const char* section, std::vector<std::string>& items) {
    appendNumberedKeys(
        config, section, 1, [&] { return std::int64_t{config.readInteger(section, "0", 0)} + 1; },
        kUnknownEntry, items);
}

std::int64_t rateOf(const std::string& text, std::int64_t def) {
    const std::int64_t rate = strToInt64Def(text, def);
    return rate > 0 ? rate : def;
}

}  // namespace

OptsForm::OptsForm(App& app) : app_(app) {
    appendList(app_.services.config, "forfait", cbForfait.items);

    const IniFile& perso = app_.services.perso;
    cbRegion.select(perso.readInteger("perso", "region", -1));
    cbForfait.select(perso.readInteger("perso", "forfait", -1));
    // A saved value the list does not hold reads as Auto.
    cbFamille.select(static_cast<int>(
        addressFamilyAt(static_cast<int>(perso.readInteger("perso", "famille", 0)))));

    cbRegionChange();
    cbForfaitChange();

    // The saved choice when there is one, else the provider's default.
    constexpr std::int32_t kAbsent = std::numeric_limits<std::int32_t>::min();
    std::int32_t passive = perso.readInteger("perso", kPassiveKey, kAbsent);
    if (passive == kAbsent) {
        passive = app_.services.config.readInteger(kPassiveDefaultSection, kPassiveDefaultKey, 0);
    }
    cbPassif.checked = passive != 0;
    cbLatence.checked = perso.readInteger("perso", kLoadedLatencyKey, 1) != 0;

    // cbForfaitChange takes the rates from config.ini; rates the user typed
    // for an unlisted plan were saved by OK and come back here.
    if (cbForfait.text == kUnknownEntry) {
        down.text = perso.readString("perso", "down", down.text);
        up.text = perso.readString("perso", "up", up.text);
    }
}

void OptsForm::cbRegionChange() {
    cbModem.items.clear();
    cbModem.select(-1);

    const IniFile& config = app_.services.config;
    // Anything but Bas-Rhin, no region included, counts as Haut-Rhin.
    const bool basRhin = cbRegion.text == "Bas-Rhin";
    const char* modemSection = basRhin ? "modembr" : "modemhr";

    ComboBox& host = app_.Form1.host;
    const std::string regionalHost =
        config.readString("ping", basRhin ? "2" : "3", kDefaultPingHost);
    if (host.items.empty()) {
        host.items.push_back(regionalHost);
    } else {
        host.items.front() = regionalHost;
    }
    host.select(0);
    // The selection by program raises no change event; aim the pinger here so
    // that it measures the host the main window shows.
    app_.Form1.hostChange();

    appendList(config, modemSection, cbModem.items);

    if (modemRestorePending_) {
        cbModem.select(app_.services.perso.readInteger("perso", "modem", -1));
        modemRestorePending_ = false;
    }
}

void OptsForm::cbForfaitChange() {
    const bool unlisted = cbForfait.text == kUnknownEntry;
    down.enabled = unlisted;
    up.enabled = unlisted;

    // Position + 1: "1" for the first plan, "0" when none is chosen.
    const std::string key = intToStr(cbForfait.itemIndex + 1);
    const IniFile& config = app_.services.config;
    down.text = config.readString("vdown", key, intToStr(kDefaultDownRate));
    up.text = config.readString("vup", key, intToStr(kDefaultUpRate));
}

void OptsForm::Button1Click() {
    // One write for all the choices, so that a program killed halfway does not
    // leave a region saved with another region's modem. A refused write throws
    // out of here: nothing is saved and the window stays open, the main window
    // still disabled.
    app_.services.perso.writeStrings("perso", {{"region", std::to_string(cbRegion.itemIndex)},
                                               {"forfait", std::to_string(cbForfait.itemIndex)},
                                               {"down", down.text},
                                               {"up", up.text},
                                               {"modem", std::to_string(cbModem.itemIndex)},
                                               {kPassiveKey, cbPassif.checked ? "1" : "0"},
                                               {"famille", std::to_string(cbFamille.itemIndex)},
                                               {kLoadedLatencyKey, cbLatence.checked ? "1" : "0"}});
    FormClose();
}

void OptsForm::FormClose() {
    window.visible = false;
    app_.Form1.window.enabled = true;
}

std::int64_t OptsForm::downRate() const {
    return rateOf(down.text, kDefaultDownRate);
}

std::int64_t OptsForm::upRate() const {
    return rateOf(up.text, kDefaultUpRate);
}

AddressFamily OptsForm::family() const {
    return addressFamilyAt(cbFamille.itemIndex);
}

}  // namespace ulz
