// Tweak records: their readers and writers, the requirement check and the built-in catalogue.
#include "tweaks/tweak.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "catalogue.h"

namespace norvel::tweaks {

using machine::Chassis;
using machine::DiskKind;
using machine::Gpu;
using machine::Machine;
using machine::Vendor;

// Null and a missing key end up alike, as an empty optional, so misfit need only ask whether each
// limit is set.
Requires Requires::read_json(json::Object& o) {
  Requires r;
  r.chassis = o.optional<Chassis>("chassis");
  r.min_build = o.optional<std::uint32_t>("min_build");
  r.max_build = o.optional<std::uint32_t>("max_build");
  r.gpu = o.optional<Vendor>("gpu");
  r.disk = o.optional<DiskKind>("disk");
  return r;
}

void to_json(json::Value& j, const Requires& r) {
  // Builds all five keys first, so an unset optional passes through as null until the loop below
  // drops it. erase returns the entry after the removed one, which is why the loop calls std::next
  // only for entries it keeps.
  j = {
      {"chassis", r.chassis}, {"min_build", r.min_build}, {"max_build", r.max_build}, {"gpu", r.gpu}, {"disk", r.disk}};
  // A limit that is not set is left out, not written as null.
  for (auto it = j.begin(); it != j.end();) it = it->is_null() ? j.erase(it) : std::next(it);
}

std::optional<std::string> Requires::misfit(const Machine& machine) const {
  if (chassis) {
    // Names the two opposite pairs instead of testing for inequality, so an unknown chassis passes
    // a desktop limit, and passes a laptop limit when there is a battery.
    if (machine.chassis == Chassis::laptop && *chassis == Chassis::desktop) return "Solo para equipos de sobremesa";
    if (machine.chassis == Chassis::desktop && *chassis == Chassis::laptop) return "Solo para portátiles";
    // A machine without a battery is no laptop, whatever its firmware does not say about its case.
    if (machine.chassis == Chassis::unknown && !machine.has_battery && *chassis == Chassis::laptop) {
      return "Solo para portátiles";
    }
  }
  // Both bounds are inclusive: with min_build 22000, build 22000 fits and 21999 does not.
  if (machine.build) {
    const std::uint32_t build = *machine.build;
    if (min_build && build < *min_build) {
      // The wording follows the limit, not the machine: 22000 is the first Windows 11 build, so a
      // min_build of 19041 asks only for a newer Windows.
      return *min_build >= 22000 ? "Necesita Windows 11" : "Necesita una versión más nueva de Windows";
    }
    if (max_build && build > *max_build) {
      // A max_build of 19045 shuts out all of Windows 11 and can say "Solo para Windows 10"; from
      // 22000 up the limit admits some Windows 11 builds, so the text stays general.
      return *max_build >= 22000 ? "No aplica a esta versión de Windows" : "Solo para Windows 10";
    }
  }
  // One adapter of the wanted maker is enough, so a machine with two makers' adapters fits a limit
  // on either. The emptiness test is needed because none_of is true for an empty list.
  if (gpu && !machine.gpus.empty() &&
      std::none_of(machine.gpus.begin(), machine.gpus.end(), [&](const Gpu& g) { return g.vendor == *gpu; })) {
    return "No aplica a la tarjeta gráfica de este equipo";
  }
  if (disk && machine.boot_disk != DiskKind::unknown && machine.boot_disk != *disk) {
    return *disk == DiskKind::hdd ? "Solo para discos duros mecánicos" : "Solo para discos SSD";
  }
  return std::nullopt;
}

bool Tweak::needs_admin() const {
  return std::any_of(actions.begin(), actions.end(), [](const Action& action) {
    // A registry action is settled here by its hive alone.
    if (const auto* registry = action.as<Action::Registry>()) return registry->hive == settings::Hive::HKLM;
    return action.as<Action::Service>() || action.as<Action::ScheduledTask>() || action.as<Action::PowerSetting>();
  });
}

Tweak Tweak::read_json(json::Object& o) {
  Tweak t;
  t.id = o.required<std::string>("id");
  t.platform = o.required<Platform>("platform");
  t.category = o.required<TweakCategory>("category");
  t.title = o.required<Localized>("title");
  t.description = o.required<Localized>("description");
  t.impact = o.required<Impact>("impact");
  t.reboot = o.defaulted<Reboot>("reboot", Reboot::none);
  t.recommended = o.defaulted<bool>("recommended", false);
  t.relaunch = o.defaulted<std::vector<settings::RelaunchApp>>("relaunch", {});
  // The trailing underscore is there because "requires" is a C++20 keyword; the JSON key has none.
  t.requires_ = o.defaulted<Requires>("requires", {});
  t.actions = o.required<std::vector<Action>>("actions");
  return t;
}

void to_json(json::Value& j, const Tweak& t) {
  j = {{"id", t.id},
       {"platform", t.platform},
       {"category", t.category},
       {"title", t.title},
       {"description", t.description},
       {"impact", t.impact},
       {"reboot", t.reboot},
       {"recommended", t.recommended},
       {"relaunch", t.relaunch},
       {"requires", t.requires_},
       {"actions", t.actions}};
}

TweakFile TweakFile::read_json(json::Object& o) { return {o.required<std::vector<Tweak>>("tweaks")}; }

Result<std::vector<Tweak>> parse(std::string_view text) {
  Result<TweakFile> file = json::decode<TweakFile>(text);
  if (!file) return make_error(file.error());
  // The list is a member inside the result, so without std::move the return would copy every
  // tweak.
  return std::move(file->tweaks);
}

std::vector<Tweak> builtin() { return load(catalogue_text("tweaks.json")); }

std::vector<Tweak> load(std::string_view catalogue) {
  Result<std::vector<Tweak>> tweaks = parse(catalogue);
  if (!tweaks) throw std::logic_error("rules/tweaks.json is valid; see the tweaks tests: " + tweaks.error());
  return std::move(*tweaks);
}

}  // namespace norvel::tweaks
