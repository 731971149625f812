// A configuration object as the product's configuration service hands it out:
// `get` stores a value into the caller's orvik::istring only through that
// object's table of virtual operations (slot 3, assign), as a peer module built
// by another compiler must.
#pragma once

#include "orvik/host_contract.h"
#include "orvik/istring.h"
#include "test_slots.h"

#include <map>
#include <string>
#include <vector>

namespace logtest {

using config_values = std::map<std::wstring, std::wstring>;

class fake_config final : public orvik::iconfig {
public:
    fake_config() = default;
    explicit fake_config(std::map<std::wstring, std::wstring> values) : values_(std::move(values)) {}

    void reserved_slot_0() override {}
    void reserved_slot_1() override {}
    bool get(orvik::istring* value, const wchar_t* key) override {
        asked_.emplace_back(key != nullptr ? key : L"<null>");
        const auto found = key != nullptr ? values_.find(key) : values_.end();
        if (found == values_.end()) return false;
        zvtest::assign_by_slot(value, found->second.c_str());
        return true;
    }

    std::map<std::wstring, std::wstring>& values() { return values_; }
    // Every key asked, in order.
    const std::vector<std::wstring>& asked() const { return asked_; }

private:
    std::map<std::wstring, std::wstring> values_;
    std::vector<std::wstring> asked_;
};

} // namespace logtest
