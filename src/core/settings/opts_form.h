// The options window: region, modem and plan, with the plan's rates that the
// measurements compare against.
#pragma once

#include <cstdint>

#include "core/common/address_family.h"
#include "core/common/number_text.h"
#include "core/controls.h"
#include "core/transfer/ftp_failure.h"

namespace ulz {

class App;

// Plan rates, in bits per second: what the rate edits show at first and when
// config.ini names no rates for the chosen plan, and what is used when a rate
// edit holds no usable number.
inline constexpr std::int32_t kDefaultDownRate = 512000;
inline constexpr std::int32_t kDefaultUpRate = 128000;

// The list entry of a plan or modem that config.ini does not name.
inline constexpr const char* kUnknownEntry = "Inconnu";

// Transfer mode: the provider's default in config.ini ("ftpserv", key "20"),
// the user's choice in perso.ini ("perso", key "passif"), which wins when
// present; 1 passive, 0 (or absent) active.
inline constexpr const char* kPassiveDefaultSection = "ftpserv";
inline constexpr const char* kPassiveDefaultKey = "20";
inline constexpr const char* kPassiveKey = "passif";
// Latency under load: perso.ini ("perso", key "latence"); 1 or absent on, 0 off.
inline constexpr const char* kLoadedLatencyKey = "latence";
inline constexpr const char* kLoadedLatencyCaption = "Latence sous charge";

// The controls that the handlers read or write. The static labels beside
// them live in the window itself.
struct OptsFormControls {
    WindowState window;

    ComboBox cbRegion = regionList();
    ComboBox cbModem;
    ComboBox cbForfait;
    Edit down{intToStr(kDefaultDownRate)};
    Edit up{intToStr(kDefaultUpRate)};
    // Ticked: the transfers open their data connection themselves (passive
    // mode); each transfer reads it at its start.
    CheckBox cbPassif{kPassiveCaption, false};
    Button Button1{"OK"};
    // The IP version of every test, in the order of AddressFamily.
    ComboBox cbFamille = familyList();
    // Ticked (the default): the throughput benchmark also measures the
    // latency of the line while it fills it.
    CheckBox cbLatence{kLoadedLatencyCaption, true};

    template <class F>
    void forEachControl(F&& f) {
        f("cbRegion", cbRegion), f("cbModem", cbModem), f("cbForfait", cbForfait);
        f("down", down), f("up", up), f("cbPassif", cbPassif), f("Button1", Button1);
        f("cbFamille", cbFamille), f("cbLatence", cbLatence);
    }

private:
    static ComboBox regionList() {
        ComboBox c;
        c.items = {"Bas-Rhin", "Haut-Rhin"};
        return c;
    }
    static ComboBox familyList() {
        ComboBox c;
        c.items = {"Auto", "IPv4", "IPv6"};
        c.select(0);
        return c;
    }
};

class OptsForm : public OptsFormControls {
public:
    // Fills the plan list, restores the saved region and plan, then sets the
    // modem list, the regional host and the rates. Needs the main window built.
    explicit OptsForm(App& app);

    // Modem list of the region, and the region's host first in the main window.
    void cbRegionChange();
    // Rates of the chosen plan; the rate edits are typed only for "Inconnu".
    void cbForfaitChange();
    // Saves the choices to perso.ini and closes the window. Throws IniWriteError
    // when the write is refused: nothing is saved and the window stays open.
    void Button1Click();
    // Hides the window and enables the main window again.
    void FormClose();

    // The plan rates as the measurements use them: the current texts of the
    // edits, read at every call. A text that is not a positive whole number
    // gives the default, so a rate is never 0 and never divides by 0. In
    // 64 bits: a 10 Gbit/s plan is 10000000000.
    std::int64_t downRate() const;
    std::int64_t upRate() const;
    // The IP version the tests use: the current choice of cbFamille, read at
    // every request and every transfer start.
    AddressFamily family() const;

private:
    App& app_;
    // The saved modem is selected by the first cbRegionChange only.
    bool modemRestorePending_ = true;
};

}  // namespace ulz
