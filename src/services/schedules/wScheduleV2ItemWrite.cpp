/*
 * Turns a schedule item into indented JSON text. Writer keeps the nesting depth and whether the
 * current object or array is still empty, and from these places commas, line breaks and tabs. The
 * Write functions below mirror the item's structure: each passes a callback that Writer runs at
 * once, between the opening and closing bracket. Keys and name tables match those
 * wScheduleV2Item_Read uses.
 */
#include "Libs/Format.h"
#include "services/schedules/ScheduleText.h"
#include "services/schedules/wScheduleV2Item.h"

#include <functional>

namespace {

using Item = wScheduleV2Item;

/// Writes JSON with one member or element to a line, indented by tabs. An element has no key.
class Writer {
public:
    explicit Writer(wString& text) : out{text} {}

    // `json` goes out as it is, so it must already be valid JSON. Free text belongs in Text, which
    // quotes and escapes it.
    void Value(const char* key, std::string_view json)
    {
        // The outermost value gets no comma or line break, so the output starts directly with its
        // bracket.
        if (depth > 0) {
            out.Add(empty ? "" : ",");
            NewLine();
        }
        Member(key, json);
    }

    void Text(const char* key, std::string_view text) { Value(key, Quoted(text)); }

    /// `Text` with the comma at the start of its line.
    void TextAfterComma(const char* key, std::string_view text)
    {
        // Doesn't look at `empty`, so the object must already hold a member. WriteExclusion meets
        // this by writing "start" first.
        NewLine();
        out.Add(",");
        Member(key, Quoted(text));
    }

    void Object(const char* key, auto writeMembers) { Nest(key, "{", writeMembers, "}"); }
    void Array(const char* key, auto writeElements) { Nest(key, "[", writeElements, "]"); }

    /// An object of "start" and "end", each as `toText` gives it.
    void Span(const char* key, const auto& span, auto toText)
    {
        Object(key, [&] {
            // std::invoke accepts both member functions such as &DateTime::DateText and free ones
            // such as MonthDayText.
            Text("start", std::invoke(toText, span.start));
            Text("end", std::invoke(toText, span.end));
        });
    }

    void Spans(const char* key, const auto& spans, auto toText)
    {
        Array(key, [&] {
            for (const auto& span : spans)
                Span(nullptr, span, toText);
        });
    }

    int Result() const { return out.Result(); }

private:
    static std::string Quoted(std::string_view text) { return '"' + EscapeJSON(text) + '"'; }

    void NewLine()
    {
        out.Add("\r\n");
        for (int level = 0; level < depth; ++level)
            out.Add("\t");
    }

    void Member(const char* key, std::string_view json)
    {
        // Keys are not escaped, so they must be plain literals.
        if (key)
            out.Add(Format(R"("%s": )", key));
        out.Add(json);
        empty = false;
    }

    void Nest(const char* key, const char* opening, auto writeContent, const char* closing)
    {
        // Runs at the parent's depth and puts the comma after the parent's previous member. Only
        // then may `empty` be reset for the new level.
        Value(key, opening);
        ++depth;
        empty = true;
        writeContent();
        --depth;
        // Reads whether this level stayed empty and, in the same step, marks the parent as filled,
        // so one flag serves every depth. An empty array comes out as [] on one line. The depth is
        // already lowered, which lines the closing bracket up with its opening line.
        if (!std::exchange(empty, false))
            NewLine();
        out.Add(closing);
    }

    TextBuilder out;
    int depth = 0;
    bool empty = true; ///< The innermost object or array holds nothing yet.
};

std::string MonthDayText(Item::MonthDay date)
{
    // Needs a month from 1 to 12; 0 would index before the table. Month 12 with day 24 gives
    // "dec,24".
    return Format("%s,%u", wScheduleV2Item_MonthStr[date.month - 1], date.day);
}

void WriteExclusion(Writer& out, const Item::Exclusion& exclusion)
{
    out.Text("start", exclusion.start.Text());
    // An exclusion with "start" alone is complete, and ExclusionOf accepts it.
    if (!exclusion.move)
        return;
    out.TextAfterComma("move", exclusion.move->start.Text());
    out.TextAfterComma("end", exclusion.move->end.Text());
}

void WriteExcludes(Writer& out, const Item& item)
{
    out.Spans("range", item.excludeRanges, &DateTime::DateText);
    out.Array("event", [&] {
        for (const Item::Exclusion& exclusion : item.excludeEvents)
            out.Object(nullptr, [&] { WriteExclusion(out, exclusion); });
    });
}

void WriteWeek(Writer& out, const Item::Week& week)
{
    out.Value("every", Format("%u", week.every));
    out.Array("days", [&] {
        // Any kAllDays bit replaces the whole set, so days outside that mask are not listed beside
        // it.
        const unsigned days = week.days & Item::Week::kAllDays ? Item::Week::kAllDays : week.days;
        for (size_t bit = 0; bit < std::size(wScheduleV2Item_DaysStr); ++bit) {
            // The shift binds tighter than the &, so this tests one bit: a value of 5 writes names
            // 0 and 2.
            if (days >> bit & 1)
                out.Text(nullptr, wScheduleV2Item_DaysStr[bit]);
        }
    });
    out.Spans("time", week.windows, &DateTime::TimeText);
    out.Spans("range", week.ranges, MonthDayText);
}

void WriteRepeat(Writer& out, const Item& item)
{
    // Leaves "repeat" as an empty object, which ReadRepeat notes as a repair because the type is
    // missing.
    if (item.repeatType == Item::RepeatType::Unknown)
        return;
    out.Text("type", wScheduleV2Item_RepeatTypeStr[ToUnderlying(item.repeatType)]);
    if (item.repeatType == Item::RepeatType::Once)
        out.Span("time", item.once, &DateTime::TimeText);
    else
        WriteWeek(out, item.week);
}

void WriteItem(Writer& out, const Item& item)
{
    out.Text("uuid", item.id.text);
    out.Text("title", item.title.View());
    out.Text("description", item.description.View());
    if (item.external)
        out.Value("external", "true");
    out.Text("startDate", item.startDate.DateText());
    // Left out when unset, which ReadEndDate takes as no end date.
    if (item.endDate)
        out.Text("endDate", item.endDate->DateText());
    out.Text("holidays", wScheduleV2Item_HolidaysStr[ToUnderlying(item.holidays)]);
    out.Value("priority", Format("%i", item.priority));
    out.Array("outputs", [&] {
        for (const ScheduleOutputName& name : item.outputs)
            out.Text(nullptr, name.CString());
    });
    out.Object("value", [&] {
        out.Value("enabled", item.valueEnabled ? "true" : "false");
        // Four decimals are kept, so 21.5 is written as 21.5000 and finer digits are lost on the
        // next read.
        out.Value("value", Format("%2.4lf", item.value));
    });
    out.Object("excludes", [&] { WriteExcludes(out, item); });
    out.Object("repeat", [&] { WriteRepeat(out, item); });
}

} // namespace

int wScheduleV2Item_Write(const wScheduleV2Item& item, wString& out)
{
    Writer writer(out);
    writer.Object(nullptr, [&] { WriteItem(writer, item); });
    // The Add calls' results are not checked one by one; the outcome is taken from the builder
    // here.
    return writer.Result();
}
