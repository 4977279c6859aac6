/*
 * Translates LLDB target events into delegate calls. HandleTargetEvent picks a handler by event
 * type, and breakpoint changes are split once more by change type. The handlers pull modules,
 * breakpoints and locations out of the event through the helpers in the unnamed namespace, which
 * turn them into plain strings and records before the delegate sees them. The delegate may be
 * null: the two module handlers and the breakpoint dispatcher check it, and the handlers behind
 * that dispatcher rely on its check.
 */
#include <string>
#include <vector>

#include "Conversions.h"
#include "DebugSession.h"
#include "LLDBResults.h"

namespace vexlora {

namespace {

// The change type's number is the index of LLDB's event bit: 2^n gives n.
BreakpointChangedEventType ChangeTypeOf(lldb::BreakpointEventType type) {
    // Bits 1 to 11 are tried in turn, and the whole value must equal one bit. For example 512 is 1
    // << 9 and gives 9, while 1, a combination such as 6, or 1 << 12 matches nothing and falls
    // through to InvalidType.
    for (int index = 1; index <= 11; ++index) {
        if (static_cast<uint32_t>(type) == (1u << index)) {
            return static_cast<BreakpointChangedEventType>(index);
        }
    }
    return InvalidType;
}

// Returns one string per module in the event, in the event's order.
std::vector<std::string> ModulePathsFromEvent(const lldb::SBEvent& event) {
    std::vector<std::string> paths;
    const uint32_t count = lldb::SBTarget::GetNumModulesFromEvent(event);
    for (uint32_t index = 0; index < count; ++index) {
        lldb::SBModule module = lldb::SBTarget::GetModuleAtIndexFromEvent(index, event);
        lldb::SBStream path;
        module.GetFileSpec().GetDescription(path);
        // The text belongs to the stream, which ends with this iteration, so the vector must hold
        // its own copy.
        paths.emplace_back(TextOrEmpty(path.GetData()));
    }
    return paths;
}

// Converts just the locations the event carries, which can be fewer than the breakpoint has;
// BreakpointFromEvent takes the full set from the breakpoint itself.
std::vector<LLDBBreakpointLocation> LocationsFromEvent(const lldb::SBEvent& event) {
    std::vector<LLDBBreakpointLocation> locations;
    const uint32_t count = lldb::SBBreakpoint::GetNumBreakpointLocationsFromEvent(event);
    for (uint32_t index = 0; index < count; ++index) {
        LLDBBreakpointLocation record;
        ConvertBreakpointLocationLLDB2IR(
            lldb::SBBreakpoint::GetBreakpointLocationAtIndexFromEvent(event, index), &record);
        locations.push_back(std::move(record));
    }
    return locations;
}

// The event's breakpoint with all its current locations; false when the breakpoint is not valid.
bool BreakpointFromEvent(const lldb::SBEvent& event, LLDBBreakpoint& record,
                         std::vector<LLDBBreakpointLocation>& locations) {
    lldb::SBBreakpoint breakpoint = lldb::SBBreakpoint::GetBreakpointFromEvent(event);
    // On this path neither output has been written, so callers must test the result before they
    // use the record or the locations.
    if (!breakpoint.IsValid()) {
        return false;
    }
    ConvertBreakpointLLDB2IR(breakpoint, &record);
    ConvertBreakpointLocationsLLDB2IR(breakpoint, &locations);
    return true;
}

}  // namespace

// Each case compares the complete event type, not a masked bit, so any other type is dropped
// silently.
void DebugSession::HandleTargetEvent(const lldb::SBEvent& event) {
    switch (event.GetType()) {
        case lldb::SBTarget::eBroadcastBitModulesUnloaded:
            HandleTargetEventModulesUnloaded(event);
            break;
        case lldb::SBTarget::eBroadcastBitModulesLoaded:
            HandleTargetEventModulesLoaded(event);
            break;
        case lldb::SBTarget::eBroadcastBitBreakpointChanged:
            HandleTargetEventBreakpointChanged(event);
            break;
        default:
            break;
    }
}

void DebugSession::HandleTargetEventModulesLoaded(const lldb::SBEvent& event) {
    if (delegate != nullptr) {
        delegate->SendModulesLoaded(ModulePathsFromEvent(event));
    }
}

void DebugSession::HandleTargetEventModulesUnloaded(const lldb::SBEvent& event) {
    if (delegate != nullptr) {
        delegate->SendModulesUnloaded(ModulePathsFromEvent(event));
    }
}

void DebugSession::HandleTargetEventBreakpointChanged(const lldb::SBEvent& event) {
    // This is the only null check for the breakpoint path. The handlers called below dereference
    // the delegate directly, so a new caller of them must make the same check first.
    if (delegate == nullptr) {
        return;
    }
    switch (lldb::SBBreakpoint::GetBreakpointEventTypeFromEvent(event)) {
        case lldb::eBreakpointEventTypeAdded:
            HandleTargetEventBreakpointAdded(event);
            break;
        case lldb::eBreakpointEventTypeRemoved:
            HandleTargetEventBreakpointRemoved(event);
            break;
        case lldb::eBreakpointEventTypeLocationsAdded:
            HandleTargetEventBreakpointLocationsAdded(event);
            break;
        case lldb::eBreakpointEventTypeLocationsRemoved:
            HandleTargetEventBreakpointLocationsRemoved(event);
            break;
        case lldb::eBreakpointEventTypeLocationsResolved:
            HandleTargetEventBreakpointLocationsResolved(event);
            break;
        // These six changes alter the breakpoint's settings rather than its set of locations, so
        // they share one handler, which sends the whole breakpoint again together with the kind of
        // change.
        case lldb::eBreakpointEventTypeEnabled:
        case lldb::eBreakpointEventTypeDisabled:
        case lldb::eBreakpointEventTypeCommandChanged:
        case lldb::eBreakpointEventTypeConditionChanged:
        case lldb::eBreakpointEventTypeIgnoreChanged:
        case lldb::eBreakpointEventTypeThreadChanged:
            HandleTargetEventBreakpointStateChanged(event);
            break;
        default:
            break;
    }
}

void DebugSession::HandleTargetEventBreakpointAdded(const lldb::SBEvent& event) {
    LLDBBreakpoint record;
    std::vector<LLDBBreakpointLocation> locations;
    if (BreakpointFromEvent(event, record, locations)) {
        delegate->SendBreakpointAdded(record, locations);
    }
}

// Only the ID is sent for a removed breakpoint, so nothing is converted here.
void DebugSession::HandleTargetEventBreakpointRemoved(const lldb::SBEvent& event) {
    delegate->SendBreakpointRemoved(lldb::SBBreakpoint::GetBreakpointFromEvent(event).GetID());
}

void DebugSession::HandleTargetEventBreakpointLocationsAdded(const lldb::SBEvent& event) {
    lldb::SBBreakpoint breakpoint = lldb::SBBreakpoint::GetBreakpointFromEvent(event);
    if (breakpoint.IsValid()) {
        delegate->SendBreakpointLocationsAdded(breakpoint.GetID(), LocationsFromEvent(event));
    }
}

// Reports removed locations by ID alone, whereas added and resolved ones go out as full records.
void DebugSession::HandleTargetEventBreakpointLocationsRemoved(const lldb::SBEvent& event) {
    lldb::SBBreakpoint breakpoint = lldb::SBBreakpoint::GetBreakpointFromEvent(event);
    if (!breakpoint.IsValid()) {
        return;
    }
    // These IDs number locations within their breakpoint, so they identify a location only
    // together with the breakpoint ID sent alongside.
    std::vector<int> locationIds;
    const uint32_t count = lldb::SBBreakpoint::GetNumBreakpointLocationsFromEvent(event);
    for (uint32_t index = 0; index < count; ++index) {
        locationIds.push_back(
            lldb::SBBreakpoint::GetBreakpointLocationAtIndexFromEvent(event, index).GetID());
    }
    delegate->SendBreakpointLocationsRemoved(breakpoint.GetID(), locationIds);
}

void DebugSession::HandleTargetEventBreakpointLocationsResolved(const lldb::SBEvent& event) {
    lldb::SBBreakpoint breakpoint = lldb::SBBreakpoint::GetBreakpointFromEvent(event);
    if (breakpoint.IsValid()) {
        delegate->SendBreakpointLocationsResolved(breakpoint.GetID(), LocationsFromEvent(event));
    }
}

void DebugSession::HandleTargetEventBreakpointStateChanged(const lldb::SBEvent& event) {
    LLDBBreakpoint record;
    std::vector<LLDBBreakpointLocation> locations;
    if (BreakpointFromEvent(event, record, locations)) {
        // The event type is read again here because the dispatcher passes on only the event. A
        // condition change, bit 9, reaches the delegate as type 9.
        delegate->SendBreakpointChanged(
            ChangeTypeOf(lldb::SBBreakpoint::GetBreakpointEventTypeFromEvent(event)), record,
            locations);
    }
}

}  // namespace vexlora
