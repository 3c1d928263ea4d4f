"""The references stay in step with the code."""

import json
import re
import struct
from collections import Counter, defaultdict
from pathlib import Path
from uuid import UUID

from sim.logic import Type
from sim.points import _SERIES_HEADER
from sim.support import Reader
from sim.wcom import ComID, Tag, read_value

ROOT = Path(__file__).parents[2]
BLOCKS = ROOT / "src/logics/blocks"


def block_rows():
    """The number, name, inputs, outputs and constants of each type in the reference."""
    return re.findall(r"^\| (\d+) \| (\w+) \|(.*?)\|(.*?)\|(.*?)\|", (ROOT / "docs/blocks.md").read_text(), re.M)


def names(cell, marked=""):
    """Those that carry `marked`, spelt as the code spells them."""
    items = [re.sub(r"\{.*\}", "%i", item.strip()) for item in cell.split(",") if item.strip() and marked in item]
    return {re.match(r"[\w%]+", item)[0] for item in items}


def test_the_reference_and_the_app_builder_know_every_block_type():
    table = sorted(re.findall(r"^BLOCK\((\d+), (\w+)\)", (BLOCKS / "BlockTypes.inc").read_text(), re.M))
    assert sorted(row[:2] for row in block_rows()) == table
    assert sorted((str(member.value), member.name) for member in Type) == table


def test_the_reference_has_the_ports_and_constants_of_each_source_file():
    sources = {path.name: path.read_text().replace("%u", "%i") for path in BLOCKS.glob("*.cpp")}
    documented = defaultdict(set)
    for _, block, inputs, outputs, constants in block_rows():
        file, = (name for name, text in sources.items() if re.search(rf"\bg_Logics_{block}\b", text))
        documented[file, r"\bIn\("] |= names(inputs)
        documented[file, r"\bOut\("] |= names(outputs)
        documented[file, r"\(\*?block, (?:Format\()?"] |= names(constants) | names(inputs, "=")

    for (file, before), found in documented.items():
        code = re.sub(r"LogicsBlock_(Restore|SetStorage).*", "", sources[file])
        assert set(re.findall(before + r'"([\w%]+)"', code)) - found == set(), f"{file} has more"
        assert found - set(re.findall(r'"([\w%]+)"', code)) == set(), f"{file} has less"


def linked_sections():
    """The file that each heading of the methods links to, and the text under that heading."""
    return re.findall(r"^##+ \[.*?\]\((.*?)\)\n(.*?)(?=^#|\Z)", (ROOT / "docs/methods.md").read_text(), re.M | re.S)


def test_each_listed_method_is_in_the_code_that_its_heading_names():
    sections = linked_sections()
    assert sections
    for path, text in sections:
        listed = set(re.findall(r"`(\w+)`", " ".join(re.findall(r"^\|(.*?)\|", text, re.M))))
        code = (ROOT / "docs" / path).read_text()
        assert listed - set(re.findall(r'"(\w+)"', code)) == set(), path
        assert set(re.findall(r'ethod(?: == |\.IsString\()"(\w+)"', code)) - listed == set(), path


def test_every_link_leads_to_a_file():
    for page in *ROOT.glob("*.md"), *ROOT.glob("docs/*.md"), ROOT / "sim/README.md":
        for target in re.findall(r"\]\(([^#)]+)", page.read_text()):
            assert (page.parent / target).exists(), f"{page.name}: {target}"


def test_each_helper_that_contributing_names_is_in_the_header_it_names():
    rows = re.findall(r"^\| [^|`]+ \| (.*?) \| (`.*?`) \|$", (ROOT / "CONTRIBUTING.md").read_text(), re.M)
    assert rows
    for helpers, headers in rows:
        text = "".join((ROOT / "src/Libs" / header).read_text() for header in re.findall(r"`(.*?)`", headers))
        for helper in re.findall(r"`(\w+)", helpers):
            assert re.search(rf"\b{helper}\b", text), f"{helper} is not in {headers}"


def section(page, heading):
    """The text under the heading that begins so, up to the next heading of the same or a higher level."""
    level = len(heading) - len(heading.lstrip("#"))
    text = (ROOT / page).read_text()
    start = text.index("\n", text.index(f"\n{heading}") + 1)
    end = re.search(rf"^#{{1,{level}}} ", text[start:], re.M)
    return text[start:start + end.start()] if end else text[start:]


def source(*folders):
    """The text of every source file under these folders."""
    return "".join(path.read_text() for folder in folders for path in sorted((ROOT / folder).rglob("*.[ch]*")))


def test_the_site_has_each_key_of_services_json_and_its_default():
    documented = dict(re.findall(r"^\| `(\w+)` \| `(.*?)` \|", section("docs/site.md", "## services.json"), re.M))
    settings = (ROOT / "src/network/OutsideServices.cpp").read_text()
    assert set(documented) == set(re.findall(r'^    \{"(\w+)", Is\w+, "', settings, re.M))

    def shown(expression):
        # A default made from another member shows that member's key in angle brackets.
        if expression == "INADDR_LOOPBACK":
            return "127.0.0.1"
        return "".join(part.strip('"') if part.startswith('"') else f"<{part}>" for part in expression.split(" + "))

    header = (ROOT / "src/network/OutsideServices.h").read_text()
    members = re.findall(r"^    (?:IPv4|std::string) (\w+) = (.*?);", header, re.M)
    assert documented == {key: shown(value) for key, value in members}


def test_the_site_has_each_key_of_config_json_and_its_first_value():
    documented = dict(re.findall(r"^\| `(\w+)` \| (.*?) \|", section("docs/site.md", "## config.json"), re.M))
    code = (ROOT / "src/core/CoreConfigFile.cpp").read_text()
    first = dict(re.findall(r'^        \{"(\w+)", (.*?)\},$', code, re.M))
    assert set(documented) == set(first)

    constants = dict(re.findall(r'\b(k\w+) = "(.*?)";', source("src")))
    for key, value in first.items():
        literal = re.fullmatch(r'"(.*)"|(\d+)', value)
        expected = literal and (literal[1] if literal[1] is not None else literal[2])
        expected = constants.get(value, expected)
        shown = {"empty": ""}.get(documented[key], documented[key].strip("`"))
        if expected is None:
            assert not documented[key].startswith("`"), f"{key} is made at the start, and told in words"
        else:
            assert shown == expected, key


def test_the_site_has_the_ports_of_the_code():
    # Each constant is one connection, so a port that two of them use is listed twice.
    ports = section("docs/site.md", "## Ports")
    documented = Counter(int(port) for port in re.findall(r"\b(?:TCP|UDP) (\d+)\b", ports))
    documented += Counter(int(port) for port in re.findall(r"^\| (\d+) \|", ports, re.M))
    assert documented == Counter(int(port) for port in re.findall(r"\bk\w*Port = (\d+);", source("src")))


def test_the_site_has_the_serial_lines_of_the_code():
    lines = section("docs/site.md", "## Serial lines")
    rows = re.findall(r"^\| \[.*?\]\((.*?)\) \| `(.*?)` \| (\d+) baud, 8N1 \|", lines, re.M)
    everything = source("src")
    assert {path for _, path, _ in rows} == set(re.findall(r'"(/dev/tty\w+)"', everything))
    for file, path, baud in rows:
        module = ROOT / "docs" / file
        code = module.read_text()
        assert f"kBaudRate = {baud};" in code and "kBaudRate, 'n', 8, 1)" in code, file
        # The line is named where the module is, or where the module is started.
        assert f'"{path}"' in code or re.search(rf'{module.stem}\w*\("{path}"\)', everything), file
    assert {baud for _, _, baud in rows} == set(re.findall(r"\bkBaudRate = (\d+);", source("src/devices")))


def format_pattern(literal):
    """A C string literal as a pattern that its printed lines match; none for one that is mostly what it prints."""
    text = literal.replace('\\"', '"').replace("\\\\", "\\").replace("\\r", "").replace("\\n", "").strip()
    parts = re.split(r"%[-+ #0]*(?:\d+|\*)?(?:\.\d+|\.\*)?(?:hh|h|ll|l|z|j)?[diouxXsfgcp]", text)
    return ".*".join(map(re.escape, parts)) if len("".join(parts)) >= 8 else None


def test_each_line_of_the_log_that_the_site_explains_is_printed_by_the_code():
    rows = re.findall(r"^\| (`.*?`) \|", section("docs/site.md", "## The log"), re.M)
    assert rows
    patterns = {format_pattern(literal) for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', source("src"))} - {None}
    for line in (line for row in rows for line in re.findall(r"`(.*?)`", row)):
        printed = re.sub(r"<\w+>|…", "x", line)
        assert any(re.fullmatch(pattern, printed) for pattern in patterns), line


def test_each_code_of_a_method_is_the_code_of_its_heading():
    sections = linked_sections()
    checked = 0
    for path, text in sections:
        code = (ROOT / "docs" / path).read_text()
        answered = set(re.findall(r'^\| (-?\d+) \| "(.*?)" \|', text, re.M))
        bare = set(re.findall(r'^\| (-?\d+) \| (?!")', text, re.M))
        assert answered == set(re.findall(r'\bSay\((-?\d+), "(.*?)"\)', code)), path
        for number in bare:
            # Where the code gives a number as a result, not merely where the digit stands.
            given = rf'(?:[=?:] |return |"success":|"code":){re.escape(number)}(?![\w.])'
            assert re.search(given, code), f"{path}: {number}"
        if bare:
            assert set(re.findall(r"(?<![\w.\]])(-\d+)(?![\w.])", code)) <= bare, path
        checked += bool(answered) + bool(bare)
    assert checked >= 3


def test_the_example_item_has_every_key_that_the_schedules_write():
    def keys(value):
        if isinstance(value, dict):
            return set(value) | {key for member in value.values() for key in keys(member)}
        return {key for element in value for key in keys(element)} if isinstance(value, list) else set()

    examples = re.findall(r"```json\n(.*?)```", section("docs/methods.md", "### [An item]"), re.S)
    documented = {key for example in examples for key in keys(json.loads(example))}
    writer = (ROOT / "src/services/schedules/wScheduleV2ItemWrite.cpp").read_text()
    assert documented == set(re.findall(r'\b(?:Text|Value|Object|Array|Spans?|TextAfterComma)\("(\w+)"', writer))


def test_the_table_of_an_item_has_each_key_of_the_example():
    text = section("docs/methods.md", "### [An item]")
    example = json.loads(re.search(r"```json\n(.*?)```", text, re.S)[1])
    table = {name for cell in re.findall(r"^\| (`.*?`) \|", text, re.M) for name in re.findall(r"`(\w+)`", cell)}
    assert table == set(example)


def test_the_document_of_an_app_has_each_key_that_the_engine_reads():
    text = section("docs/methods.md", "### [The document of an app]")
    documented = set(re.findall(r"`(\w+)`", text))
    files = "LogicsAppDocument.cpp", "LogicsAppEditing.cpp"
    code = "".join((ROOT / "src/logics" / name).read_text() for name in files)
    read = {key for path in re.findall(r'"(\w+(?:/\w+)*)"', code) for key in path.split("/")}
    assert read - documented == set()


def byte_count(cell):
    """The bytes that a cell such as "8 bytes", "1 bit" or "nothing" gives; none for a size that varies."""
    if cell.startswith("nothing"):
        return 0
    count = re.match(r"(\d+) (byte|bit)s?\b", cell)
    return count and (int(count[1]) if count[2] == "byte" else int(count[1]) / 8)


def test_the_table_of_values_has_the_numbers_and_sizes_of_the_code():
    table = section("docs/methods.md", "## [Values in binary]")
    rows = re.findall(r"^\| (\w+) \| (\d+) \| (.*?) \| (.*?) \|$", table, re.M)
    header = (ROOT / "src/wcom/ComValue.h").read_text()
    types = re.findall(r"\w+", re.search(r"enum class ComValue_Type : uint8_t \{(.*?)\};", header, re.S)[1])
    assert [(name, int(number)) for name, number, _, _ in rows] == [(name, number) for number, name in enumerate(types)]
    assert [name for name, *_ in rows] == [tag.name for tag in Tag]

    bits = re.search(r"ComValue_Type_BitSize = \{(.*?)\};", header, re.S)[1]
    assert [byte_count(stored) * 8 for *_, stored in rows] == [int(bit) for bit in re.findall(r"\d+", bits)]

    # What the tool reads of each type that has a fixed size, from a body of zeros.
    for name, number, data, _ in rows:
        reader = Reader(bytes([int(number)]) + bytes(64))
        read_value(reader)
        if byte_count(data) is None:
            assert name in ("STRING", "BUFFER"), name
        else:
            assert 64 - reader.left == byte_count(data), name


def test_the_header_of_a_series_is_laid_out_as_the_code_lays_it():
    text = section("docs/methods.md", "#### [A series]")
    rows = re.findall(r"^\| (\w+) \| (\d+) \| (.*?) \|$", text, re.M)
    offsets, at = [], 0
    for name, size, _ in rows:
        offsets.append((str(at), name))
        at += int(size)
    layout = (ROOT / "src/services/timeseries/ChronoDBFile.h").read_text()
    header = re.search(r"^//\s+0 version.*$", layout, re.M)[0].split(" of ")[0]  # Up to the range of the CRC.
    assert offsets == re.findall(r"(\d+) (\w+)", header)
    assert f"kHeaderSize = {at};" in (ROOT / "src/services/timeseries/ChronoDB.h").read_text()
    assert f"kChronoDBVersion = {rows[0][2]};" in layout

    fields = re.findall(r"\d*\w", _SERIES_HEADER.format.lstrip(">"))
    assert [int(size) for _, size, _ in rows] == [struct.calcsize(f">{field}") for field in fields]
    assert f"{at} bytes" in text.split("|")[0]


def test_each_binary_method_of_the_points_has_its_layout():
    text = section("docs/methods.md", "### [Binary, on the same session]")
    headings = re.findall(r"^#### (\w+(?: and \w+)*)$", text, re.M)
    described = {name for heading in headings for name in heading.split(" and ")}
    code = (ROOT / "src/devices/g2io/G2IODeviceBinary.cpp").read_text()
    assert described == set(re.findall(r'method == "(\w+)"', code))


def test_the_table_of_events_has_every_bit_of_the_code():
    documented = {int(bit) for bit in re.findall(r"^\| (\d+) \|", section("docs/methods.md", "#### [Events]"), re.M)}
    flags = (ROOT / "src/devices/g2io/G2IOEventFlags.h").read_text()
    assert documented == {int(bit) for bit in re.findall(r"\b\w+ = (\d+),", flags)} - {0}


def test_the_updaters_config_has_each_key_that_the_updater_completes():
    text = section("docs/methods.md", "## [The settings of a service]")
    documented = re.findall(r"`(\w+)`", re.search(r"The updater's `config` has (.*?)\n\n", text, re.S)[1])
    code = (ROOT / "src/network/cloud/update/Updater.cpp").read_text()
    body = re.search(r"Updater_CompleteConfig.*?^}", code, re.M | re.S)[0]
    completed = re.findall(r'Json_Set\(settings, "(\w+)"', body)
    assert [key for key in documented if key in completed] == completed


def test_the_way_to_run_it_beside_a_tool_gives_what_the_program_needs():
    page = section("docs/site.md", "## Beside a tool")
    text = " ".join(" ".join(page.split("```")[0::2]).split())  # The prose, on one line.
    main = (ROOT / "src/core/main.cpp").read_text()
    interfaces = re.findall(r'get_mac_address\("(\w+)"', main)
    assert re.findall(r"named `(\w+)`, or else `(\w+)`", text) == [tuple(interfaces)]
    message = re.search(r'"(Failed to get MAC address\..*?)"', text)[1]
    assert f'"{message}\\r\\n"' in main

    # The rig derives its controllers' ids so, and the tests of the start hold the program to them.
    mac, shown = re.search(r"`((?:[0-9a-f]{2}:){5}[0-9a-f]{2})` makes the id `(.*?)`", text).groups()
    product = re.search(r'kOrvaProductUUID = "(.*?)"', (ROOT / "src/core/apps/OrvaCore.h").read_text())[1]
    assert str(ComID(UUID(product).bytes[:4], bytes.fromhex(mac.replace(":", ""))).uuid) == shown

    script = re.search(r"```sh\n(.*?)```", page, re.S)[1]
    assert f"eth0 address {mac} up" in script
    services = json.loads(re.search(r"echo '(.*?)' > services.json", script)[1])
    code = (ROOT / "src/network/OutsideServices.cpp").read_text()
    assert set(services) <= set(re.findall(r'^    \{"(\w+)", Is\w+, "', code, re.M))
    tool, controller = re.findall(r"address add ([\d.]+)/\d+ dev (\w+)", script)
    assert set(services.values()) == {tool[0]} and (tool[1], controller[1]) == ("tool0", "eth0")
    assert f"on `{tool[0]}`" in text and f"at `{controller[0]}`" in text

    ports = dict(re.findall(r"\| to `(\w+)` \| TCP (\d+) \|", section("docs/site.md", "## Ports")))
    listened = re.search(r"from the smart relays \| TCP (\d+)", section("docs/site.md", "## Ports"))[1]
    assert f"{ports['cloud']} in the cloud's place, {ports['relay']} in the relay's" in text
    assert f"listens only on {listened}" in text and f"reaches its {listened}" in text


def test_the_limit_of_a_troubled_serial_line_gives_the_waits_of_the_code():
    text = " ".join(section("README.md", "## Limits").split())
    limit = re.search(r"slows the whole loop to a few rotations a second\. (.*?)`scripts/bench`", text)[1]
    serial = ROOT / "src/devices/serial"
    fallback = re.search(r"return B(\d+);", (ROOT / "src/Libs/Serial.cpp").read_text())[1]
    assert f"line runs at {fallback} baud" in limit
    wait = re.search(r"kMaxActiveWaitMs = (\d+);", (serial / "Framing.h").read_text())[1]
    assert f"up to {wait} ms" in limit
    characters = int(re.search(r"kSilenceCharacters = (\d+);", (serial / "ModbusRTU.cpp").read_text())[1])
    assert f"after {characters} characters of silence" in limit
    silences = re.findall(r"(\d+) (m?s)(?: at| on a line set to) (\d+) baud", limit)
    assert len(silences) == 3
    for number, unit, baud in silences:  # Ten bits to a character.
        assert int(characters * 10 / int(baud) * (1000 if unit == "ms" else 1)) == int(number), (number, unit)
