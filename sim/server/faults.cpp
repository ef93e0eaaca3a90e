/*
 * Keeps the fault rules and a per-code request tally behind one mutex, and turns text fault
 * commands into rules or into Ice state. applyFaultCommand splits the line into words separated by
 * whitespace. The verbs clear, target, trigger, probe and firmware act at once, changing the Ice
 * under ice.lock(); status, delay, drop, nak, abort and disconnect build a FaultRule and add() it.
 * take() is called for each request: it tallies the request's code, returns a copy of the first
 * matching rule, and spends one of that rule's uses.
 */
#include "faults.h"

#include <utility>

#include <charconv>
#include <sstream>

#include "hex.h"
#include "ice.h"

namespace korvo::sim {

void Faults::add(FaultRule rule) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_rules.push_back(std::move(rule));
}

void Faults::clear() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_rules.clear();
}

bool Faults::empty() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_rules.empty();
}

std::optional<FaultRule> Faults::take(std::string_view code) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // The tally counts every request, whether a rule matches or not.
    ++m_tally[std::string(code)];
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (it->code != "*" && it->code != code) continue;
        // The copy is taken before the decrement, so it still shows the uses left before this one.
        // A remaining of -1 never reaches 0, so an unlimited rule is never erased; a rule with 1
        // use left is returned and removed.
        FaultRule rule = *it;
        if (it->remaining > 0 && --it->remaining == 0) m_rules.erase(it);
        return rule;
    }
    return std::nullopt;
}

uint64_t Faults::requests(std::string_view code) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (code != "*") {
        // The transparent comparator lets the string_view be looked up without building a string.
        const auto it = m_tally.find(code);
        return it == m_tally.end() ? 0 : it->second;
    }
    uint64_t total = 0;
    for (const auto& entry : m_tally) total += entry.second;
    return total;
}

void Faults::resetTally() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_tally.clear();
}

namespace {

std::optional<int> number(std::string_view s) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Decimal only, and the whole text must be a number: "12x", "-1", an empty word and values
    // that overflow int all give nullopt.
    if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

std::optional<uint8_t> versionPart(std::string_view s) {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    // Hex from 0 to FF: "1A" gives 26, and "100" is rejected.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty() || v > 0xFF) return std::nullopt;
    return static_cast<uint8_t>(v);
}

}  // namespace

bool applyFaultCommand(Ice& ice, Faults& faults, std::string_view line, std::string* error) {
    std::vector<std::string> w;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;) w.push_back(word);
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (w.empty()) return fail("empty fault command");
    const std::string& verb = w[0];
    // Any two characters are accepted as a code; they are not checked against known commands.
    auto codeOk = [](const std::string& c) { return c == "*" || c.size() == 2; };

    if (verb == "clear" && w.size() == 1) {
        faults.clear();
        return true;
    }
    if (verb == "target" && w.size() == 2) {
        static constexpr std::pair<std::string_view, TargetCondition> kConditions[] = {
            {"normal", TargetCondition::Normal}, {"reset", TargetCondition::Reset},
            {"hold", TargetCondition::Hold},     {"noclock", TargetCondition::NoClock},
            {"nopower", TargetCondition::NoPower}};
        for (const auto& [name, condition] : kConditions) {
            // Names match exactly and are case-sensitive, so "Reset" is rejected.
            if (w[1] == name) {
                auto lock = ice.lock();
                ice.condition = condition;
                return true;
            }
        }
        return fail("unknown target condition: " + w[1]);
    }
    if (verb == "trigger" && w.size() == 2) {
        const bool high = w[1] == "1" || w[1] == "high";
        if (!high && w[1] != "0" && w[1] != "low") return fail("trigger must be 0, 1, low or high");
        auto lock = ice.lock();
        ice.setTriggerInput(high ? 1 : 0);
        return true;
    }
    if (verb == "probe" && w.size() == 2) {
        // Exactly one hex digit: "F" drives all four probe inputs high.
        const auto bits = w[1].size() == 1 ? parseHex(w[1]) : std::nullopt;
        if (!bits) return fail("probe needs one hex digit (inputs 0-3 as bits 0-3)");
        auto lock = ice.lock();
        ice.setProbeInputs(static_cast<uint8_t>(*bits));
        return true;
    }
    if (verb == "firmware" && (w.size() == 2 || w.size() == 3)) {
        auto lock = ice.lock();
        if (w.size() == 3 && w[1] == "state") {
            const auto s = number(w[2]);
            // Decimal 0 to 15; "0F" is accepted as 15, but hex letters are rejected.
            if (!s || *s > 15) return fail("firmware state must be a digit 0-15");
            ice.firmware.state = static_cast<uint8_t>(*s);
            return true;
        }
        if (w.size() == 2 && w[1] == "missing") {
            ice.firmware.present = '0';
            return true;
        }
        if (w.size() == 2 && w[1] == "present") {
            ice.firmware.present = '1';
            return true;
        }
        // A version "1.02.03" (hex parts, as the debugger shows it).
        const std::string& v = w[1];
        const auto dot1 = v.find('.');
        const auto dot2 = dot1 == std::string::npos ? dot1 : v.find('.', dot1 + 1);
        if (w.size() == 2 && dot2 != std::string::npos) {
            const auto a = versionPart(std::string_view(v).substr(0, dot1));
            const auto b = versionPart(std::string_view(v).substr(dot1 + 1, dot2 - dot1 - 1));
            const auto c = versionPart(std::string_view(v).substr(dot2 + 1));
            if (a && b && c) {
                ice.firmware.major = *a;
                ice.firmware.minor = *b;
                ice.firmware.patch = *c;
                return true;
            }
        }
        // A three-word firmware line whose second word is not "state" also ends here.
        return fail("bad firmware command");
    }

    FaultRule rule;
    std::size_t countIndex = 0;
    if (verb == "status" && (w.size() == 3 || w.size() == 4) && codeOk(w[1]) && w[2].size() == 1) {
        rule.action = FaultAction::Status;
        rule.status = w[2][0];
        countIndex = 3;
    } else if (verb == "delay" && (w.size() == 3 || w.size() == 4) && codeOk(w[1])) {
        const auto ms = number(w[2]);
        // Accepted delays run from 0 to 600000 ms.
        if (!ms || *ms > 600000) return fail("delay must be 0-600000 ms");
        rule.action = FaultAction::Delay;
        rule.delayMs = *ms;
        countIndex = 3;
    } else if ((verb == "drop" || verb == "nak" || verb == "abort" || verb == "disconnect") &&
               (w.size() == 2 || w.size() == 3) && codeOk(w[1])) {
        rule.action = verb == "drop"    ? FaultAction::Drop
                      : verb == "nak"   ? FaultAction::Nak
                      : verb == "abort" ? FaultAction::Abort
                                        : FaultAction::Disconnect;
        countIndex = 2;
    } else {
        return fail("unknown fault command: " + std::string(line));
    }
    rule.code = w[1];
    // Without a count the rule keeps remaining at -1 and applies to every matching request; a
    // count of 0 is rejected.
    if (countIndex < w.size()) {
        const auto n = number(w[countIndex]);
        if (!n || *n == 0) return fail("count must be a positive number");
        rule.remaining = *n;
    }
    faults.add(std::move(rule));
    return true;
}

}  // namespace korvo::sim
