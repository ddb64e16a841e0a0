#pragma once
// The host's properties as HostProperties.inc lists them, for code that
// walks an object's fields by their keys: the host description's reader,
// writer and description.

#include <algorithm>
#include <array>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/model/Model.h"

namespace nexa::model {

// How a key is read and written (see HostProperties.inc).
enum class How { required, optional, own };
template <How how>
using HowTag = std::integral_constant<How, how>;

template <class Record, class Of>
concept RecordOf = std::same_as<std::remove_const_t<Record>, Of>;

// A row's key in a host description and the getter that answers its field
// ("_": none). It reads as its key.
struct Row {
    std::string_view key;
    std::string_view getter;
    operator std::string_view() const { return key; }
};

// visitFields(record, visit) calls visit(Row, HowTag<...>{}, field) for
// each row of the record's kind, in order; `record` may be const.
#define NEXA_VISIT_ROW(type, field, init, key, how, answer, getter) \
    visit(Row{key, #getter}, HowTag<How::how>{}, record.field);

template <RecordOf<PciModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_PCI NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<EventModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_EVENT NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<AdapterModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_ADAPTER NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<HostCtl::Storage::FcoeAttrs> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_FC_ATTR(field, key) visit(Row{key, "_"}, HowTag<How::optional>{}, record.field);
#include "platform/model/HostProperties.inc"
}

template <RecordOf<LunModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_LUN NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<TransportModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_TRANSPORT NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<PathModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_PATH NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<DatastoreModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_DATASTORE NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<WorldModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_WORLD NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<VmModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_VM NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<DeviceWorldModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_DEVICE_WORLD NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<IpInterfaceModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_IP_INTERFACE NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<CaskContainerModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_CASK_CONTAINER NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<CaskEndpointModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_CASK_ENDPOINT NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

template <RecordOf<CaskVolumeModel> Record, class Visit>
void visitFields(Record& record, Visit&& visit) {
#define NEXA_CASK_VOLUME NEXA_VISIT_ROW
#include "platform/model/HostProperties.inc"
}

#undef NEXA_VISIT_ROW

// Whether visitFields walks records of this type.
template <class T>
concept Described = requires(T& record) { visitFields(record, [](auto, auto, auto&) {}); };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};
template <class T>
concept DescribedList = IsList<T>::value && Described<typename T::value_type>;

// The texts of an enumeration's values in a host description; a value
// that has none is written as the last.
template <class Enum>
struct EnumTexts;

template <>
struct EnumTexts<AdapterKind> {
    static constexpr std::string_view what = "adapter kind";
    static constexpr std::array<std::pair<AdapterKind, std::string_view>, 3> values{
        {{AdapterKind::fc, "fc"}, {AdapterKind::fcoe, "fcoe"}, {AdapterKind::other, "other"}}};
};

template <>
struct EnumTexts<DeviceConfigKind> {
    static constexpr std::string_view what = "device configuration";
    static constexpr std::array<std::pair<DeviceConfigKind, std::string_view>, 3> values{
        {{DeviceConfigKind::nmp, "nmp"}, {DeviceConfigKind::other, "other"}, {DeviceConfigKind::none, "none"}}};
};

// The enumeration's texts as "a, b or c", each as `show` gives it.
template <class Enum, class Show>
std::string enumChoices(Show show) {
    std::string out;
    const auto& values = EnumTexts<Enum>::values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += i + 1 == values.size() ? " or " : ", ";
        out += show(values[i].second);
    }
    return out;
}

template <class Enum>
constexpr std::string_view enumText(Enum value) {
    for (const auto& [v, text] : EnumTexts<Enum>::values) {
        if (v == value) return text;
    }
    return EnumTexts<Enum>::values.back().second;
}

// The counter table of a statistics record (HostCtl's own, in Storage.h).
template <class Record>
struct CounterTable;
template <>
struct CounterTable<HostCtl::Storage::ScsiStats> {
    static constexpr const auto& fields = HostCtl::Storage::scsiStatsFields;
};
template <>
struct CounterTable<HostCtl::Storage::FcPortStats> {
    static constexpr const auto& fields = HostCtl::Storage::fcPortStatsFields;
};
template <>
struct CounterTable<HostCtl::Storage::FcoePortStats> {
    static constexpr const auto& fields = HostCtl::Storage::fcoePortStatsFields;
};

template <class T>
concept Counters = requires { CounterTable<T>::fields; };

}  // namespace nexa::model
