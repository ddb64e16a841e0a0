// "GetAdapterEvents": the event log of one Fibre Channel or FCoE adapter, as
// the host library writes each event, optionally only the events after a
// start time.

#include <string>
#include <string_view>
#include <vector>

#include "framework/NEXA_Util.h"
#include "platform/log/Log.h"
#include "service/NEXA_Service.h"

namespace {

namespace S = HostCtl::Storage;
using nexa::framework::own;

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// An event passes when its text begins after the start time: the start time
// is compared byte by byte with as many leading bytes of the text, never
// more than the text has; equal beginnings do not pass.
bool isAfter(std::string_view eventText, std::string_view startTime) {
    if (startTime.empty()) return true;
    return startTime.compare(eventText.substr(0, startTime.size())) < 0;
}

// A refused adapter still gets the return value 2, sent before the error
// status is answered.
void returnRefusal(kelInt::CmpiResult& result) {
    result.returnData(kelInt::CmpiData(CMPIUint8{2}));
    result.returnDone();
}

}  // namespace

kelInt::CmpiStatus NEXA_Service::getAdapterEvents(kelInt::CmpiResult& result, const kelInt::CmpiArgs& in,
                                                  kelInt::CmpiArgs& out) {
    nexa::log(LOG_DEBUG, "NEXA_Service : Getting adapter events.");
    const auto storage = own(HostCtl::HostFactory::GetHost()->GetStorageInfo());
    const kelInt::CmpiString adapterName = requiredArgument(in, "AdapterName");
    const kelInt::CmpiString startTime = requiredArgument(in, "StartTime");
    const char* name = adapterName.charPtr();
    nexa::log(LOG_DEBUG, "AdapterName \"%s\", StartTime \"%s\"", orEmpty(name), orEmpty(startTime.charPtr()));

    if (name == nullptr || !storage->AdapterExists(name)) {
        returnRefusal(result);
        nexa::log(LOG_ERR, "Invalid adapter name %s", orEmpty(name));
        return kelInt::CmpiStatus(CMPI_RC_ERR_FAILED, "Invalid adapter name.");
    }
    const auto adapter = own(storage->GetAdapter(name));
    // The type code alone does not make the object a Fibre Channel interface:
    // an adapter that lacks one is refused like any unsupported adapter.
    const auto* fc = dynamic_cast<const S::FibreChannelInterface*>(adapter.get());
    if (!adapter || !NEXA_Util::isAdapterSupported(adapter.get()) || fc == nullptr) {
        returnRefusal(result);
        nexa::log(LOG_ERR, "Unsupported adapter: %s", name);
        return kelInt::CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, "Unsupported adapter.");
    }

    const std::string_view since = orEmpty(startTime.charPtr());
    std::vector<std::string> passing;
    for (const S::FcEventRecord& event : fc->GetEvents()) {
        const std::string text = fc->GetEventText(event);
        nexa::log(LOG_DEBUG, "event: %s", text.c_str());
        if (isAfter(text, since)) passing.push_back(text);
    }

    // Exactly the passing texts: a broker may crash on an element left unset.
    kelInt::CmpiArray events(static_cast<CMPICount>(passing.size()), CMPI_string);
    for (std::size_t i = 0; i < passing.size(); ++i) events.setElementAt(static_cast<CMPICount>(i), passing[i]);
    out.setArg("AdapterEvents", events);
    result.returnData(kelInt::CmpiData(CMPIUint8{0}));
    result.returnDone();
    return kelInt::CmpiStatus(CMPI_RC_OK);
}
