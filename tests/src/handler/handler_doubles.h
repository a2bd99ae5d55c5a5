// Doubles of the request handler's outside steps (bring-up start, initCheck,
// UI state change, suite UI events, download monitor): each records its calls
// while it is installed.
#pragma once

#include "src/QrvBringupStart.h"
#include "src/QrvInitCheck.h"
#include "src/QrvLangPackDownloadStart.h"
#include "src/QrvSuiteUiEvent.h"
#include "src/QrvUiStateChange.h"

#include <cstdint>
#include <utility>
#include <vector>

// Puts a recording object in place of an outside step for as long as that object lives. The
// constructor hands the object to the interface's static set and the destructor sets null, not the
// earlier instance, so keep one double per interface alive at a time.
template <class Interface>
class InstalledDouble : public Interface {
public:
    InstalledDouble() { Interface::set(static_cast<Interface*>(this)); }
    ~InstalledDouble() override { Interface::set(nullptr); }
    // A copy would skip the registering constructor, yet its destructor would still uninstall the
    // original.
    InstalledDouble(const InstalledDouble&) = delete;
    InstalledDouble& operator=(const InstalledDouble&) = delete;
};

class BringupStartDouble : public InstalledDouble<QrvBringupStart> {
public:
    void begin(QrVoiceCmdServiceHandler&) override { ++begins; }
    int begins = 0;
};

class InitCheckDouble : public InstalledDouble<QrvInitCheck> {
public:
    WexErr initCheck(QrVoiceCmdServiceHandler&) override
    {
        ++checks;
        // Success without any checking, so the caller carries on.
        return WexErrNone;
    }
    int checks = 0;
};

class UiStateChangeDouble : public InstalledDouble<QrvUiStateChange> {
public:
    void toInitializing() override { ++initializing; }
    void toNeither() override { ++neither; }
    int initializing = 0;
    int neither = 0;
};

class SuiteUiEventDouble : public InstalledDouble<QrvSuiteUiEvent> {
public:
    bool sendEvent(int32_t event, int32_t index) override
    {
        // Kept in call order, event first: sendEvent(2, 0) adds {2, 0}.
        events.emplace_back(event, index);
        return true;
    }
    std::vector<std::pair<int32_t, int32_t>> events;
};

class LangPackDownloadDouble : public InstalledDouble<QrvLangPackDownloadStart> {
public:
    void run(QrVoiceCmdServiceHandler&, int64_t ticket) override { tickets.push_back(ticket); }
    bool getTicket(int64_t& ticket) override
    {
        // Before the first run, ticket is left untouched.
        if (tickets.empty())
            return false;
        // After runs with 4 and then 7 this gives 7, and both stay recorded.
        ticket = tickets.back();
        return true;
    }
    std::vector<int64_t> tickets;
};
