"""The references stay in step with the code."""

import re
from collections import defaultdict
from pathlib import Path

from sim.logic import Type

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


def test_each_listed_method_is_in_the_code_that_its_heading_names():
    sections = re.findall(r"^##+ \[.*?\]\((.*?)\)\n(.*?)(?=^#|\Z)", (ROOT / "docs/methods.md").read_text(), re.M | re.S)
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
