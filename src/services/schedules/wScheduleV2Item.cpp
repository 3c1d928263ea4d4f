/*
 * Takes one schedule item from its JSON through its working life, lists its occurrences and
 * announces what happens to it. `wScheduleV2Item_Process` finds the occurrences: the work keeps
 * the found one in `item.next` and searches again when it is over, while the listing steps from
 * one to the next and leaves `next` and `state` alone. A change of state goes through
 * `RaiseChange` to the broadcast and then to the event log. Both reach through `item.schedule`, so
 * that must be set before the first work.
 */
#include "services/schedules/wScheduleV2Item.h"

#include "Libs/Format.h"
#include "services/schedules/ScheduleText.h"
#include "services/schedules/wSchedulesV2.h"

namespace {

using Event = wScheduleV2Item::Event;
using RepeatType = wScheduleV2Item::RepeatType;
using State = wScheduleV2Item::State;

constexpr int kMaxListedEvents = 365;

// Leaving `Calculating` for `Active` or `Unactive` raises nothing, so an item that is found
// running when first worked reports no activation. One that ends while active reports only
// `Ended`, without `Unactivated` before it.
void RaiseChange(const wScheduleV2Item& item, State previous)
{
    if (previous == State::Unactive && item.state == State::Active)
        wScheduleV2Item_SetEvent(item, Event::Activated);
    else if (previous == State::Active && item.state == State::Unactive)
        wScheduleV2Item_SetEvent(item, Event::Unactivated);
    else if (previous != State::Ended && item.state == State::Ended)
        wScheduleV2Item_SetEvent(item, Event::Ended);
}

std::string EventJson(const ScheduleOccurrence& event, const char* separator)
{
    const std::string start = event.start.Text();
    const std::string end = event.end.Text();
    // Tested before `excluded`, because an occurrence with a move has that flag too. The outer
    // times are the planned ones.
    if (event.move) {
        return Format(R"(%s{"start":"%s","end":"%s","moved":{"start":"%s","end":"%s"}})", separator, start.c_str(),
                      end.c_str(), event.move->start.Text().c_str(), event.move->end.Text().c_str());
    }
    if (event.excluded)
        return Format(R"(%s{"start":"%s","end":"%s","excluded":true})", separator, start.c_str(), end.c_str());
    return Format(R"(%s{"start":"%s","end":"%s"})", separator, start.c_str(), end.c_str());
}

/// Takes the first occurrence off the front of `span`; nothing when none is left.
std::optional<ScheduleOccurrence> TakeEvent(wScheduleV2Item& item, DateTimeSpan& span, bool includeExcluded)
{
    if (span.start >= span.end)
        return std::nullopt;

    const ScheduleOccurrence event = wScheduleV2Item_Process(item, span.start.epoch, includeExcluded);
    if (event.state == State::Ended) {
        printf("currentProcess.m_State == wScheduleV2Item_State_Ended\r\n");
        return std::nullopt;
    }
    // `wScheduleV2Item_Process` gives an empty occurrence for a time it cannot set. Taking its end
    // would send `span.start` back to 0.
    if (event.end.epoch == 0) {
        printf("currentProcess.m_End.epoch == 0!\r\n");
        return std::nullopt;
    }
    const bool nothingLeft = item.repeatType == RepeatType::Once && event.start >= event.end;
    if (nothingLeft || event.start >= span.end)
        return std::nullopt;

    // The next search looks for an end after this one. In a span from 10:00 to 12:00, windows of
    // 09:00 to 11:00 and 11:30 to 13:00 are both listed whole; then `span.start` is 13:00 and the
    // walk stops.
    span.start = event.end;
    return event;
}

} // namespace

int wScheduleV2Item_Initialize(wScheduleV2& schedule, const json_value* json, Owned<wScheduleV2Item>& out)
{
    const int result = InitializePtr<wScheduleV2Item_Read>(out, json);
    if (result < 0)
        return result;

    out->schedule = &schedule;
    // Defaults were filled in, which the file does not have yet.
    out->changed = result == 1;
    printf("wScheduleV2Item_Initialize(%s)\r\n>\"%s\" %s > %s\r\n", out->id.text, out->title.CString(),
           out->startDate.Text().c_str(), out->endDate ? out->endDate->Text().c_str() : "");
    return result;
}

void wScheduleV2Item_Dispose(Owned<wScheduleV2Item> item)
{
    item.reset();
}

void wScheduleV2Item_Work(wScheduleV2Item& item, int64_t wallSeconds, MonotonicMs now)
{
    if (now < item.nextWork || item.state == State::Ended)
        return;
    item.nextWork = now + kScheduleStepMs;

    const State previous = item.state;
    // Until the known occurrence is over, two comparisons do. With `next` from 100 to 200, second
    // 99 is `Unactive`, 100 is `Active`, and 200 starts a new search. Setting the state to
    // `Calculating` forces one earlier.
    if (previous != State::Calculating && wallSeconds < item.next.end.epoch) {
        item.state = wallSeconds < item.next.start.epoch ? State::Unactive : State::Active;
    } else {
        const ScheduleOccurrence found = wScheduleV2Item_Process(item, wallSeconds, false);
        item.next = found;
        item.state = found.state;
    }
    RaiseChange(item, previous);
}

int wScheduleV2Item_GetEvents(wScheduleV2Item& item, const ScheduleEventQuery& query, wString& out)
{
    DateTimeSpan span;
    if (DateTime_Parse(span.start, query.start) != 0 || DateTime_Parse(span.end, query.end) != 0)
        return -1;
    printf("wScheduleV2Item_GetEvents(%s > %s)\r\n", span.start.Text().c_str(), span.end.Text().c_str());

    if (item.repeatType == RepeatType::Unknown)
        return -2;
    if (item.repeatType == RepeatType::Week)
        span = {std::max(span.start, item.startDate), std::min(span.end, item.endDate.value_or(span.end))};
    printf("GetEvent: %s > %s\r\n", span.start.Text().c_str(), span.end.Text().c_str());

    const bool paging = query.pageSize > 0;
    const int64_t first = paging ? int64_t{query.page} * query.pageSize : 0;
    // The limit counts from the start of the span, not of the page: page 3 of 100 runs from 300 to
    // 365 and lists at most 65, and page 4 is empty.
    const int64_t end = std::min<int64_t>(paging ? first + query.pageSize : kMaxListedEvents, kMaxListedEvents);
    TextBuilder list{out};
    for (int64_t index = 0; index < end; ++index) {
        const auto event = TakeEvent(item, span, query.includeExcluded);
        if (!event)
            break;
        if (index >= first)
            list.Add(EventJson(*event, index == first ? "" : ","));
    }
    return list.failed ? -3 : 0;
}

void wScheduleV2Item_SetEvent(const wScheduleV2Item& item, Event event)
{
    wScheduleV2Item_BroadcastEvent(item, event);
    std::ignore = wScheduleV2_WriteEvent(*item.schedule, &item, event); // A full disk must not stop the schedule.
}

void wScheduleV2Item_BroadcastEvent(const wScheduleV2Item& item, Event event)
{
    wString text;
    TextBuilder json{text};
    json.Add(Format(R"({"schedule":"%s","uuid":"%s","event":"%s")", item.schedule->id.text, item.id.text,
                    wScheduleV2Item_EventStr[ToUnderlying(event)]));
    if (event == Event::Added || event == Event::Edited) {
        json.Add(R"(,"data":)");
        json.failed |= wScheduleV2Item_Write(item, text) != 0;
    }
    json.Add("}");
    // Half a JSON text is of no use to a receiver, so nothing is sent.
    if (json.failed)
        return;

    printf("%s\r\n", text.CString());
    if (wNetworkChannel* channel = item.schedule->service->channel)
        wNetworkChannel_Notify(*channel, "ItemEvent", text.View());
}
