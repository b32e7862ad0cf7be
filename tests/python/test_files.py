"""Real files in: columns by position, counts streamed, missing labels, the population file."""

import csv
import io
import json
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import velmara
from velmara.cli import _lines, _tally, main
from velmara.cli._files import read_codings
from velmara.cli._population import population_file

ROOT = Path(__file__).resolve().parents[2]


def run(*args, stdin=None, cwd=ROOT):
    return subprocess.run([sys.executable, "-m", "velmara", *args], cwd=cwd, input=stdin,
                          capture_output=True, check=False)


def write_csv(path, header, rows, **dialect):
    with open(path, "w", newline="") as file:
        writer = csv.writer(file, **dialect)
        writer.writerow(header)
        writer.writerows(rows)
    return str(path)


def random_codings(seed, items=200):
    rng = np.random.default_rng(seed)
    gold = rng.integers(0, 2, items)
    first = np.where(rng.random(items) < 0.15, 1 - gold, gold)
    second = np.where(rng.random(items) < 0.3, 1 - gold, gold)
    return gold, first, second


# --- the same header name twice, or none: never a shifted column -----------------

def test_a_repeated_header_name_is_an_error_naming_it_and_its_columns(tmp_path):
    gold, first, second = random_codings(1)
    path = write_csv(tmp_path / "dup.csv", ["id", "a", "a", "gold"],
                     zip(range(200), first, second, gold))
    for args in (["report", path, "--reference", "gold"],
                 ["report", path, "--reference", "gold", "--judged", "a"],
                 ["rho", "--from", path, "--reference", "gold", "--judged", "a"]):
        ran = run(*args)
        assert (ran.returncode, ran.stdout) == (2, b"")
        assert ran.stderr.decode() == (f"error: {path}: the header names 'a' in columns 2 "
                                       "and 3; rename them so that each column read has a "
                                       "name of its own\n")


def test_columns_without_a_name_are_left_unread_and_the_named_ones_scored_right(tmp_path):
    gold, first, second = random_codings(2)
    rows = zip(range(200), ["x"] * 200, first, [""] * 200, second, gold)
    path = write_csv(tmp_path / "blank.csv", ["id", "", "a", "", "b", "gold"], rows)
    data = json.loads(run("report", path, "--reference", "gold", "--judged", "a", "b",
                          "--json").stdout)
    assert [coder["table"] for coder in data["coders"]] == [
        velmara.confusion_matrix(gold, first)._asdict(),
        velmara.confusion_matrix(gold, second)._asdict()]
    ran = run("report", path, "--reference", "gold", "--n-bootstrap", "10")
    assert ran.returncode == 0
    assert ran.stderr.decode().splitlines() == [
        "note: skipped the columns with more than two labels: id",
        "note: left unread the columns without a name in the header: 2, 4"]


def test_a_mostly_empty_column_is_not_chosen_as_a_coder(tmp_path):
    gold, first, _ = random_codings(3)
    comments = ["odd"] + [""] * 199
    path = write_csv(tmp_path / "c.csv", ["a", "comment", "gold"], zip(first, comments, gold))
    ran = run("report", path, "--reference", "gold", "--n-bootstrap", "10")
    assert ran.returncode == 0
    assert ran.stderr.decode() == ("note: skipped the columns with empty cells: comment (name "
                                   "them with --judged, with --drop-missing, to judge them)\n")
    assert ran.stdout.decode().startswith("a against gold\n")


# --- streamed counts are the counts of the labels in memory ---------------------

DIALECTS = [
    {"delimiter": ","}, {"delimiter": ";"}, {"delimiter": "\t"}, {"delimiter": "|"},
    {"delimiter": ",", "quoting": csv.QUOTE_ALL}, {"delimiter": ",", "lineterminator": "\r"},
    {"delimiter": ";", "lineterminator": "\n"},
]


@pytest.mark.parametrize("seed", range(12))
def test_streamed_counts_equal_the_counts_of_the_labels(tmp_path, monkeypatch, seed):
    rng = np.random.default_rng(seed)
    monkeypatch.setattr(_tally, "_CHUNK", int(rng.integers(1, 60)))  # chunks end anywhere
    monkeypatch.setattr(_tally, "_FEW", int(rng.integers(1, 20)))  # columns checked one by one
    gold, first, second = random_codings(seed, items=int(rng.integers(1, 300)))
    labels = np.array(["no", "yes"], dtype=object)
    dialect = DIALECTS[seed % len(DIALECTS)]
    rows = [[f"item {i}", labels[a], f" {labels[b]} ", labels[g]]
            for i, (a, b, g) in enumerate(zip(first, second, gold))]
    text = io.StringIO(newline="")
    writer = csv.writer(text, **dialect)
    writer.writerow(["id", "a", "b", "gold"])
    for row in rows:
        writer.writerow(row)
        if rng.random() < 0.05:
            text.write(dialect.get("lineterminator", "\r\n"))  # a blank line
    path = tmp_path / "codings.csv"
    path.write_bytes(("\ufeff" if seed % 2 else "").encode() + text.getvalue().encode())

    codings = read_codings("report", "evaluate_coders", str(path), "gold", None,
                           positive="yes")
    assert codings.judged == ["a", "b"] and codings.skipped == (["id"] if len(rows) > 2
                                                                else codings.skipped)
    for coder, judged in (("a", first), ("b", second)):
        joint, dropped = codings.joint(coder, "gold")
        assert (tuple(joint.ravel()), dropped) == (velmara.confusion_matrix(gold, judged), 0)
    expected = velmara._labels.joint_counts("t", {"a": first, "b": second, "gold": gold}, 1)
    joint, dropped = codings.joint("a", "b", "gold")
    assert dropped == 0 and joint.tolist() == expected.tolist()


def test_standard_input_with_a_bom_and_cr_endings(tmp_path):
    text = "\ufeffgold,judge\r1,1\r0,1\r1,1\r".encode()
    ran = run("report", "-", "--reference", "gold", "--json", stdin=text)
    assert ran.returncode == 0, ran.stderr
    assert json.loads(ran.stdout)["coders"][0]["table"] == {"tp": 2, "fp": 1, "fn": 0,
                                                            "tn": 0}


def test_a_utf16_export_is_read(tmp_path):
    path = tmp_path / "u16.csv"
    path.write_text("gold\tjudge\n1\t1\n0\t1\n1\t0\n", encoding="utf-16")
    data = json.loads(run("report", str(path), "--reference", "gold", "--json").stdout)
    assert data["coders"][0]["table"] == {"tp": 1, "fp": 1, "fn": 1, "tn": 0}


NO_POSITIVE = ("{path}: evaluate_coders: no label is the positive label 1; the labels are "
               "'no', 'yes': pass --positive 'no' or --positive 'yes'")


@pytest.mark.parametrize("content, message", [
    (b"gold,a\n1,1\n0,0\n1,\xe9\n", ("{path} line 4: not UTF-8 text (byte 0xe9); save it as "
                                    "UTF-8, as spreadsheets do with \"CSV UTF-8\"")),
    (b"gold,a\n1,1\n\"0\n\",0\n1,1,1\n", "{path} line 5: 3 fields, but the header has 2"),
    (b"gold,a\n1,1\n0,0\n1,1,1\n", "{path} line 4: 3 fields, but the header has 2"),
    (b"gold,a\nyes,no\nno,yes\n", NO_POSITIVE),
    (b"gold,a\nyes,no\nno,no\n", NO_POSITIVE),
])
def test_file_messages(tmp_path, content, message):
    path = tmp_path / "f.csv"
    path.write_bytes(content)
    ran = run("report", str(path), "--reference", "gold", "--judged", "a")
    assert (ran.returncode, ran.stdout) == (2, b"")
    assert ran.stderr.decode() == f"error: {message.format(path=path)}\n"


def test_a_case_slip_in_the_positive_label_is_named(tmp_path):
    path = write_csv(tmp_path / "f.csv", ["gold", "a"], [["yes", "no"], ["no", "yes"]])
    ran = run("report", path, "--reference", "gold", "--positive", "Yes")
    assert ran.stderr.decode() == (f"error: {path}: evaluate_coders: the positive label 'Yes' "
                                   "differs from the label 'yes' only in case; pass --positive "
                                   "'yes'\n")
    with pytest.raises(ValueError, match=r"^evaluate: the positive label 'Yes' differs from "
                       r"the label 'yes' only in case; pass positive='yes'$"):
        velmara.evaluate(["yes", "no"], ["no", "yes"], positive="Yes")


# --- hostile files: read whole or refused, nothing from them acting on the terminal --

LIMIT = _lines.LIMIT
CODED = "".join(f"{i % 2},{i % 3 % 2},{i % 2}\n" for i in range(40))  # 40 items of gold,a,b
HOSTILE = [  # bytes of the file, arguments after the file, status, the line of stderr
    # An open quote in a column nobody reads would swallow the rest of the file.
    ("gold,a,b,note\n1,1,1,x\n0,0,1,\"oops\n" + CODED.replace("\n", ",x\n"),
     ["--judged", "a"], 2, "error: {path} line 3: a quoted field opens here and is never closed"),
    ("gold,a,b,note\r\n0,0,1,\"two\r\nlines\",x\r\n1,1,1,\"oops\r\n1,1,1,x", [], 2,
     "error: {path} line 4: a quoted field opens here and is never closed"),
    ("gold,a,\"b\n" + CODED, [], 2,
     "error: {path} line 1: a quoted field opens here and is never closed"),
    ("gold,a,b\n1,1,1\n" + "0,0," + "x" * LIMIT + "\n" + CODED, [], 2,
     "error: {path} line 3: longer than 262,144 characters; is this a file of codings, one "
     "item per line?"),
    ("gold,a" + "x" * (3 * LIMIT), [], 2,
     "error: {path} line 1: longer than 262,144 characters; is this a file of codings, one "
     "item per line?"),
    ("gold,a,b,note\n1,1,1,\"" + ("x" * 60_000 + "\n") * 20 + "\"\n" + CODED, [], 2,
     "error: {path} line 2: the row that begins here holds a field longer than 262,144 "
     "characters by line 6; is a quote left open?"),
    ("gold," + ",".join(f"c{i}" for i in range(21)) + "\n" + "1,0\n0,1\n".replace(
        "0", ",".join(["0"] * 21), 1).replace("1\n", ",".join(["1"] * 21) + "\n", 1), [], 2,
     "error: report: 21 columns besides 'gold' hold at most two labels, 210 pairs to compare; "
     "without --judged at most 20 are judged: name the coders to judge with --judged"),
    ("gold,a,b\n1,1,1\n0,0,0\n1,1,2\n", ["--judged", "a", "b"], 2,
     "error: {path} line 4: evaluate_coders: label 2 in b is neither the positive label "
     "1 nor the other label 0 (labels seen: 1, 0, 2)"),
    # A header on which detecting the delimiter from the whole line would take minutes.
    ("gold,a," + ', "x' * 60_000 + "\n1,1\n", [], 2,
     "error: {path} line 2: 2 fields, but the header has 60003"),
    ("gold,a,b" + "," * 30 + "\n" + CODED.replace("\n", "," * 30 + "\n"), ["--n-bootstrap", "10"],
     0, "note: left unread the columns without a name in the header: 4, 5, 6, 7, 8, 9, 10, 11, "
     "12, 13 and 20 more"),
    # Names and labels with terminal controls: escaped in text, exact in JSON.
    ("gold,a\n" + "\n".join(["\x1b[2Jy,\x1b[2Jy", "n,n"] * 10), [], 2,
     "error: {path}: evaluate_coders: no label is the positive label 1; the labels are "
     "'\\x1b[2Jy', 'n': pass --positive '\\x1b[2Jy' or --positive 'n'"),
    ("a,b,gold,\"id\x1b]0;title\x07\n\x7f\"\n"
     + "".join(f"{line},\x9b{i}\n" for i, line in enumerate(CODED.splitlines())),
     ["--n-bootstrap", "10"], 0,
     "note: skipped the columns with more than two labels: id\\x1b]0;title\\x07\\n\\x7f"),
    ("gold,\"a\x1b[2J\",b\n" + CODED, ["--judged", "a\x1b[2J", "--positive", "1\x07"], 2,
     "error: {path}: evaluate_coders: no label is the positive label '1\\x07'; the labels are "
     "0, 1: pass --positive 0 or --positive 1"),
]


def no_controls(output):
    """Whether the output holds no control byte but tab and newline."""
    return not any(byte < 0x20 and byte not in b"\t\n" or byte == 0x7f for byte in output)


@pytest.mark.parametrize("content, args, status, stderr", HOSTILE)
def test_hostile_files_are_read_whole_or_refused_in_one_clean_line(tmp_path, content, args,
                                                                  status, stderr):
    path = tmp_path / "hostile.csv"
    path.write_bytes(content.encode())
    ran = run("report", str(path), "--reference", "gold", *args)
    assert (ran.returncode, ran.stderr.decode()) == (status, stderr.format(path=path) + "\n")
    assert no_controls(ran.stdout) and no_controls(ran.stderr)
    assert (ran.stdout == b"") == (status == 2)


def test_names_and_codes_from_a_file_are_escaped_in_text_and_exact_in_json(tmp_path):
    coder, code = "a\x1b]0;title\x07\nb", "\x1b[31mred\x7f"
    rows = [[g, g if i % 5 else 1 - g, c] for c in (code, "blue") for i, g in
            enumerate([0, 1] * 10)]
    path = write_csv(tmp_path / "c.csv", ["gold", coder, "code"], rows)
    ran = run("report", path, "--reference", "gold", "--by", "code", "--n-bootstrap", "10")
    assert ran.returncode == 0 and no_controls(ran.stdout)
    text = ran.stdout.decode()
    assert "code \\x1b[31mred\\x7f\na\\x1b]0;title\\x07\\nb against gold\n" in text
    assert "\n\\x1b[31mred\\x7f  a\\x1b]0;title\\x07\\nb  20  " in text  # one summary row
    data = json.loads(run("report", path, "--reference", "gold", "--by", "code",
                          "--n-bootstrap", "10", "--json").stdout)
    assert [part["code"] for part in data["codes"]] == [code, "blue"]
    assert data["codes"][0]["coders"][0]["coder"] == coder


CONTROLS = [chr(code) for code in [*range(0x20), *range(0x7f, 0xa0)]]
ALPHABET = CONTROLS + list('",;|\t $\\{}01ab') + ["\u00e9", "\u2028"]


@pytest.mark.parametrize("seed", range(8))
def test_no_control_character_from_a_file_reaches_the_terminal(tmp_path, capsys, seed):
    rng = np.random.default_rng(seed)

    def word():  # within letters, which no stripping of cells removes
        return f"<{''.join(rng.choice(ALPHABET, size=int(rng.integers(1, 5))))}>"

    names, labels = ["gold", word(), word(), word()], [word(), word(), word()]
    rows = [[labels[int(rng.integers(0, 2 + (column == 3)))] for column in range(4)]
            for _ in range(30)]
    path = tmp_path / "f.csv"
    if seed % 2:  # quoted as a spreadsheet would
        write_csv(path, names, rows)
    else:  # as typed, quotes and all
        path.write_text("\n".join(",".join(row) for row in [names, *rows]), newline="")
    path = str(path)
    file_args = ["--reference", "gold", "--judged"]
    for args in (["report", path, "--reference", "gold", "--n-bootstrap", "10"],
                 ["report", path, *file_args, names[1], "--positive", labels[0]],
                 ["report", path, *file_args, names[1], "--by", names[3], "--positive",
                  labels[1], "--drop-missing", "--n-bootstrap", "10"],
                 ["rho", "--from", path, *file_args, names[2], "--positive", labels[1]],
                 ["compare", path, *file_args, names[1], names[2], "--n-bootstrap", "10"],
                 ["prevalence", path, *file_args, names[1], "--judged-positives", "3", "--N",
                  "100", "--positive", labels[0]]):
        status = main(args)
        out, err = capsys.readouterr()
        assert status in (0, 2)
        assert not set(out + err) & (set(CONTROLS) - {"\t", "\n"}), args
        assert status == 0 or (out, err.count("\n")) == ("", 1)


def test_closed_standard_input_is_one_line():
    ran = subprocess.run(f"{sys.executable} -m velmara report - --reference gold <&-",
                         shell=True, cwd=ROOT, capture_output=True, check=False)
    assert (ran.returncode, ran.stdout, ran.stderr) == (
        2, b"", b"error: cannot read standard input: it is closed\n")


@pytest.mark.skipif(not Path("/dev/zero").exists(), reason="needs /dev/zero")
def test_endless_standard_input_is_refused_at_its_first_line():
    with open("/dev/zero", "rb") as zero:
        ran = subprocess.run([sys.executable, "-m", "velmara", "report", "-", "--reference",
                              "gold"], cwd=ROOT, stdin=zero, capture_output=True, check=False)
    assert (ran.returncode, ran.stdout, ran.stderr) == (
        2, b"", b"error: standard input line 1: longer than 262,144 characters; is this a file "
        b"of codings, one item per line?\n")


class Endless(io.RawIOBase):
    def readable(self):
        return True

    def readinto(self, buffer):
        buffer[:] = b"x" * len(buffer)
        return len(buffer)


def test_a_copy_of_standard_input_stops_where_a_line_is_too_long_to_read():
    copy = io.BytesIO()
    _lines.copy_bounded(io.BufferedReader(Endless()), copy)
    assert 4 * LIMIT < len(copy.getvalue()) <= 4 * LIMIT + _lines._BLOCK
    text = ("a,b\r\n" + "x" * (4 * LIMIT - 1) + "\n") * 3
    copy = io.BytesIO()
    _lines.copy_bounded(io.BytesIO(text.encode()), copy)
    assert copy.getvalue() == text.encode()


@pytest.mark.parametrize("seed", range(6))
def test_lines_read_in_blocks_are_the_lines_of_the_text(monkeypatch, seed):
    rng = np.random.default_rng(seed)
    monkeypatch.setattr(_lines, "_BLOCK", int(rng.integers(1, 9)))  # blocks end anywhere
    endings = ["\n", "\r\n", "\r", "\r\r\n", "\n\r"]
    text = "".join("x,\"" [:int(rng.integers(0, 3))] * int(rng.integers(0, 12))
                   + endings[int(rng.integers(0, 5))] for _ in range(200))
    text += "tail" * int(rng.integers(0, 2))
    assert list(_lines.bounded_lines(io.StringIO(text, newline=""))) == list(
        io.StringIO(text, newline=""))


@pytest.mark.parametrize("seed", range(4))
def test_the_line_that_is_not_utf8_is_found_in_blocks(tmp_path, monkeypatch, seed):
    rng = np.random.default_rng(seed)
    monkeypatch.setattr(_tally, "_BYTES", int(rng.integers(1, 9)))  # blocks cut characters
    lines = ["".join(rng.choice(["a", ",", "\u00e9", "\u20ac", "\U0001f600"],
                                size=int(rng.integers(0, 9)))).encode() for _ in range(30)]
    bad = int(rng.integers(0, 30))
    place = int(rng.integers(0, len(lines[bad]) + 1))
    lines[bad] = lines[bad][:place] + [b"\xff", b"\xc3", b"\xf0\x9f"][seed % 3] + lines[bad][place:]
    path = tmp_path / "f.csv"
    path.write_bytes(b"\n".join(lines))
    first = next(number for number, line in enumerate(b"\n".join(lines).split(b"\n"), 1)
                 if not _decodes(line))
    assert _tally._where_undecodable(str(path)) == f" line {first}"


def _decodes(line):
    try:
        line.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


@pytest.mark.parametrize("extra", [0, 1])
def test_the_line_limit_is_exact(extra):
    for after in ("\nz\n", "\r\nz", "\rz\r", ""):
        text = "gold\n" + "y" * (LIMIT + extra) + after
        lines = _lines.bounded_lines(io.StringIO(text, newline=""))
        if extra:
            with pytest.raises(_lines.LineTooLong):
                list(lines)
        else:
            assert "".join(lines) == text


# --- missing labels ---------------------------------------------------------------

def test_drop_missing_leaves_out_and_counts_the_items_without_a_label(tmp_path):
    gold, first, second = random_codings(5)
    first_cells = [str(a) for a in first]
    second_cells = [str(b) for b in second]
    first_cells[3] = first_cells[10] = ""
    second_cells[10] = second_cells[20] = ""
    path = write_csv(tmp_path / "m.csv", ["a", "b", "gold"],
                     zip(first_cells, second_cells, gold))
    data = json.loads(run("report", path, "--reference", "gold", "--judged", "a", "b",
                          "--drop-missing", "--json").stdout)
    assert [coder["n_dropped"] for coder in data["coders"]] == [2, 2]
    assert data["comparisons"][0]["n_dropped"] == 3
    labels = {"a": [cell or None for cell in first_cells],
              "b": [cell or None for cell in second_cells], "gold": [str(g) for g in gold]}
    expected = velmara.evaluate(labels["gold"], labels["a"], missing="drop")
    assert data["coders"][0]["table"] == expected.table._asdict()
    text = run("report", path, "--reference", "gold", "--judged", "a", "b",
               "--drop-missing").stdout.decode()
    assert "198 items (2 more left out for a missing label)" in text
    assert text.splitlines()[-2].split()[-2:] == ["n_items", "n_dropped"]
    assert text.splitlines()[-1].split()[-2:] == ["197", "3"]


PYTHON_CALLS = [
    lambda ref, a, b, **kw: velmara.confusion_matrix(ref, a, **kw),
    lambda ref, a, b, **kw: velmara.evaluate(ref, a, n_bootstrap=10, **kw).table,
    lambda ref, a, b, **kw: velmara.evaluate_coders(
        {"a": a, "gold": ref}, "gold", n_bootstrap=10, **kw)["a"].table,
    lambda ref, a, b, **kw: velmara.compare(ref, a, b, n_bootstrap=10, **kw).discordant,
    lambda ref, a, b, **kw: velmara.compare_coders(
        {"a": a, "b": b, "gold": ref}, "gold", n_bootstrap=10, **kw).comparisons[0].discordant,
    lambda ref, a, b, **kw: velmara.rho_test(ref, a, replicates=10, method="fast",
                                             **kw).test_set_length,
]


@pytest.mark.parametrize("call", PYTHON_CALLS)
def test_every_function_of_labels_takes_missing(call):
    ref = [1, 0, 1, 1, 0, 0, 1, 0, 1, 1]
    a = [1, 0, None, 1, 0, 1, 1, 0, float("nan"), 1]
    b = [1, 1, 1, 0, 0, 0, 1, None, 1, 1]
    with pytest.raises(ValueError, match="no label .*missing='drop' leaves such items out"):
        call(ref, a, b)
    kept = [i for i in range(10) if a[i] is not None and a[i] == a[i]
            and (b[i] is not None or call in PYTHON_CALLS[:3] + PYTHON_CALLS[5:])]
    expected = call([ref[i] for i in kept], [a[i] for i in kept], [b[i] for i in kept])
    assert call(ref, a, b, missing="drop") == expected
    with pytest.raises(ValueError, match="missing must be 'raise' or 'drop', got 'skip'"):
        call(ref, a, b, missing="skip")


# --- the population's file and base rates -----------------------------------------

def test_the_population_file_gives_each_coder_its_own_base_rate_and_n(tmp_path):
    rng = np.random.default_rng(7)
    everything = {"item": np.arange(2000), "a": (rng.random(2000) < 0.3).astype(int),
                  "b": (rng.random(2000) < 0.36).astype(int)}
    population = write_csv(tmp_path / "all.csv", list(everything), zip(*everything.values()))
    gold = everything["a"][:300] ^ (rng.random(300) < 0.1)
    checked = write_csv(tmp_path / "checked.csv", ["item", "a", "b", "gold"],
                        zip(range(300), everything["a"][:300], everything["b"][:300], gold))
    data = json.loads(run("report", checked, "--reference", "gold", "--population",
                          population, "--n-bootstrap", "50", "--json").stdout)
    shares = velmara.population_baserates({k: everything[k] for k in ("a", "b")})
    assert shares.N == 2000
    assert [(c["N"], c["population_baserate"]) for c in data["coders"]] == [
        (2000, shares.baserate["a"]), (2000, shares.baserate["b"])]
    counts = population_file(population, ["a", "b"]).counts()
    assert counts.n_items == 2000 and counts.baserates() == shares.baserate
    columns = {"a": everything["a"][:300], "b": everything["b"][:300], "gold": gold}
    expected = velmara.evaluate_coders(columns, "gold", N=shares.N, baserate=shares.baserate,
                                       n_bootstrap=50)
    assert data["metrics"] == json.loads(json.dumps(expected.records()))


@pytest.mark.parametrize("args, status, message", [
    (["--baserate", "0.4"], 2, ("report: --baserate 0.4 would be every judged coder's base "
                                "rate (coder_a, coder_b); give each its own as coder_a=B "
                                "coder_b=B, or --population FILE")),
    (["--baserate", "coder_a=0.4"], 2, "report: --baserate gives no base rate for coder_b"),
    (["--baserate", "coder_c=0.4", "coder_a=0.3"], 2,
     "report: --baserate coder_c=0.4: give CODER=B for a judged coder (coder_a, coder_b)"),
    (["--baserate", "coder_a=x", "coder_b=0.3"], 2, "argument --baserate: 'x' is not a number"),
    (["--population", "examples/codings.csv", "--N", "9000"], 2,
     "report: --population FILE gives N and the base rates; drop --N and --baserate"),
])
def test_baserate_options_refused(args, status, message):
    ran = run("report", "examples/codings.csv", "--reference", "gold", "--N", "5000", *args)
    assert (ran.returncode, ran.stderr.decode()) == (status, f"error: {message}\n")


def test_a_baserate_mapping_must_name_every_coder():
    codings = {"a": [1, 0, 1, 0], "b": [1, 1, 1, 0], "gold": [1, 0, 0, 0]}
    result = velmara.evaluate_coders(codings, "gold", N=100, baserate={"a": 0.5, "b": 0.3},
                                     n_bootstrap=10)
    assert (result["a"].population_baserate, result["b"].population_baserate) == (0.5, 0.3)
    with pytest.raises(ValueError, match=r"^evaluate_coders: baserate gives no base rate for "
                       r"'b' \(it names a\)$"):
        velmara.evaluate_coders(codings, "gold", N=100, baserate={"a": 0.5})


def test_baserate_pairs_give_each_coder_its_own():
    data = json.loads(run("report", "examples/codings.csv", "--reference", "gold", "--N",
                          "5000", "--baserate", "coder_b=0.3", "coder_a=0.5", "--json",
                          "--n-bootstrap", "20").stdout)
    assert [c["population_baserate"] for c in data["coders"]] == [0.5, 0.3]


def test_prevalence_suggests_what_it_takes_for_a_missing_label(tmp_path):
    path = write_csv(tmp_path / "p.csv", ["gold", "a"], [[1, 1], [0, ""], [1, 0], [0, 0]])
    ran = run("prevalence", path, "--reference", "gold", "--judged", "a",
              "--judged-positives", "5", "--N", "100")
    assert (ran.returncode, ran.stderr.decode()) == (
        2, f"error: {path} line 3: no label in column 'a'; prevalence needs a label in every "
        "cell of the columns it reads\n")
    with pytest.raises(ValueError, match=r"^prevalence: 1 item of reference has no label \(at "
                       r"position 2\); leave such items out first$"):
        velmara.prevalence([1, 0, None, 1], [1, 0, 1, 1], population=(3, 10))


# --- the exit contract ------------------------------------------------------------

def test_closed_standard_output_exits_1_quietly():
    ran = subprocess.run(f"{sys.executable} -m velmara metrics 1 2 3 4 >&-", shell=True,
                         cwd=ROOT, capture_output=True, check=False)
    assert (ran.returncode, ran.stderr) == (1, b"")


def test_a_reader_that_leaves_early_gives_status_1():
    values = " ".join(str(n) for n in range(100, 9000, 7))  # some 35 kB, within a pipe's buffer
    ran = subprocess.run(f"set -o pipefail; {sys.executable} -m velmara plan table --x0 0.9 "
                         f"0.95 0.99 --N {values} | head -1", shell=True, executable="/bin/bash",
                         cwd=ROOT, capture_output=True, check=False)
    assert (ran.returncode, ran.stderr) == (1, b"")
    assert ran.stdout.startswith(b"x0 0.9")


@pytest.mark.parametrize("plot, message", [
    ("xnoext", "--plot xnoext: no file type; end the name with one of "),
    ("/tmp", "--plot /tmp: no file type; end the name with one of "),
    ("figure.bmpx", "--plot figure.bmpx: unknown file type .bmpx; end the name with one of "),
])
def test_a_plot_without_a_known_suffix_is_refused_before_any_work(tmp_path, plot, message):
    ran = run("report", str(ROOT / "examples" / "codings.csv"), "--reference", "gold",
              "--plot", plot, cwd=tmp_path)
    assert (ran.returncode, ran.stdout) == (2, b"")
    assert ran.stderr.decode().startswith(f"error: {message}")
    assert ".png, " in ran.stderr.decode() and list(tmp_path.iterdir()) == []


def test_a_plot_is_written_to_exactly_its_path_and_a_failed_one_follows_the_report(tmp_path):
    ran = run("plan", "proportion", "0.9", "--plot", str(tmp_path / "oc.svg"))
    assert ran.returncode == 0 and [p.name for p in tmp_path.iterdir()] == ["oc.svg"]
    assert (tmp_path / "oc.svg").read_bytes().lstrip().startswith(b"<?xml")
    ran = run("report", "examples/codings.csv", "--reference", "gold", "--n-bootstrap", "20",
              "--plot", str(tmp_path / "no" / "such.png"))
    assert ran.returncode == 2
    assert ran.stdout.decode().startswith("coder_a against gold\n")
    assert ran.stderr.decode().splitlines()[-1].startswith(
        f"error: cannot write {tmp_path / 'no' / 'such.png'}: No such file or directory")


# --- codebooks: one row per item and code ---------------------------------------------

def test_a_codebook_reports_each_code_as_its_own_file_would_and_adjusts_across_codes(tmp_path):
    rng = np.random.default_rng(11)
    rows, by_code = [], {}
    for code in ("anger", "joy", "fear"):
        gold, first, second = random_codings(int(rng.integers(100)), items=120)
        rows += [[i, code, a, b, g] for i, (a, b, g) in enumerate(zip(first, second, gold))]
        by_code[code] = {"llm_a": first, "llm_b": second, "gold": gold}
    path = write_csv(tmp_path / "long.csv", ["item", "code", "llm_a", "llm_b", "gold"], rows)
    data = json.loads(run("report", path, "--reference", "gold", "--by", "code",
                          "--n-bootstrap", "50", "--json").stdout)
    assert [part["code"] for part in data["codes"]] == ["anger", "joy", "fear"]
    pvalues = []
    for part in data["codes"]:
        columns = by_code[part["code"]]
        expected = velmara.evaluate_coders(columns, "gold", n_bootstrap=50)
        assert part["metrics"] == json.loads(json.dumps(expected.records()))
        [pair] = part["comparisons"]
        assert pair["code"] == part["code"]
        pvalues.append(pair["pvalue"])
    holm = velmara._compare.holm(pvalues)
    assert [part["comparisons"][0]["pvalue_holm"] for part in data["codes"]] == holm
    assert [(row["code"], row["coder"]) for row in data["summary"]][:2] == [
        ("anger", "llm_a"), ("anger", "llm_b")]
    text = run("report", path, "--reference", "gold", "--by", "code", "--n-bootstrap",
               "50").stdout.decode()
    assert text.startswith("code anger\nllm_a against gold\n")
    assert "\nsummary: 3 codes against gold" in text
    frame = velmara.evaluate_frame({name: [row[i] for row in rows] for i, name in
                                    enumerate(["item", "code", "llm_a", "llm_b", "gold"])},
                                   "gold", ["llm_a", "llm_b"], by="code", n_bootstrap=50)
    assert list(frame.columns[:2]) == ["code", "coder"]
    kappa = frame[(frame.code == "joy") & (frame.coder == "llm_b") & (frame.metric == "kappa")]
    assert kappa.estimate.item() == velmara.evaluate(
        by_code["joy"]["gold"], by_code["joy"]["llm_b"], n_bootstrap=50)["kappa"].estimate


def test_the_report_with_a_population_file_gives_each_coder_its_prevalence(tmp_path):
    checked = ["examples/codings.csv", "--reference", "gold"]
    population = ["--population", "examples/population.csv"]
    data = json.loads(run("report", *checked, *population, "--n-bootstrap", "20",
                          "--json").stdout)
    for section in data["prevalence"]:
        alone = json.loads(run("prevalence", *checked, "--judged", section["coder"],
                               *population, "--json").stdout)
        assert section == {"coder": section["coder"], **alone}
    text = run("report", *checked, *population, "--n-bootstrap", "20").stdout.decode()
    assert "\nprevalence of the code by coder_b\nOf 5000 items, about" in text


def test_a_long_population_file_gives_each_code_its_own_population(tmp_path):
    rng = np.random.default_rng(5)
    everything, checked = [], []
    for code, share in (("anger", 0.2), ("joy", 0.5)):
        labels = (rng.random(1000) < share).astype(int)
        everything += [[i, code, label] for i, label in enumerate(labels)]
        gold = labels[:200] ^ (rng.random(200) < 0.1)
        checked += [[i, code, label, g] for i, (label, g) in enumerate(zip(labels, gold))]
    population = write_csv(tmp_path / "all.csv", ["item", "code", "llm"], everything)
    sample = write_csv(tmp_path / "checked.csv", ["item", "code", "llm", "gold"], checked)
    data = json.loads(run("report", sample, "--reference", "gold", "--by", "code",
                          "--population", population, "--n-bootstrap", "20",
                          "--json").stdout)
    for part in data["codes"]:
        rows = [row for row in everything if row[1] == part["code"]]
        [section] = part["prevalence"]
        assert (section["N"], section["judged_positives"]) == (
            len(rows), sum(row[2] for row in rows))
        [coder] = part["coders"]
        assert coder["N"] == len(rows)


def _files_with_ids(tmp_path, population_ids, checked_ids, code=None):
    """A population file and a checked file, keyed by item_id (and code, when given)."""
    rng = np.random.default_rng(2)
    extra = [] if code is None else ["code"]
    labels = {item: int(rng.random() < 0.3) for item in population_ids}
    everything = [[item, *([code] if code else []), labels[item]] for item in population_ids]
    checked = [[item, *([code] if code else []), labels.get(item, 0), int(rng.random() < 0.4)]
               for item in checked_ids]
    return (write_csv(tmp_path / "all.csv", ["item_id", *extra, "llm"], everything),
            write_csv(tmp_path / "checked.csv", ["item_id", *extra, "llm", "gold"], checked))


@pytest.mark.parametrize("population_ids, checked_ids, by, message", [
    ([f"d{i}" for i in range(50, 300)], [f"d{i}" for i in range(60)], False,
     "{all} lacks 50 of the checked items of {checked}, the first 'd0': the population file "
     "must hold every item, the checked ones included"),
    ([f"d{i}" for i in range(300)] + ["d7"], [f"d{i}" for i in range(60)], False,
     "{all} has item 'd7' 2 times: one row per item{hint}"),
    ([f"d{i}" for i in range(300)] + ["d7"], [f"d{i}" for i in range(60)], True,
     "{all} has item 'd7' with code 'joy' 2 times: one row per item"),
    ([f"d{i}" for i in range(50, 300)], [f"d{i}" for i in range(60)], True,
     "{all} lacks 50 of the checked items of {checked}, the first 'd0' (code 'joy'): the "
     "population file must hold every item, the checked ones included"),
])
def test_a_population_file_must_hold_every_checked_item_once(tmp_path, population_ids,
                                                            checked_ids, by, message):
    population, checked = _files_with_ids(tmp_path, population_ids, checked_ids,
                                          "joy" if by else None)
    commands = [["report", checked, "--reference", "gold", "--population", population,
                 *(["--by", "code"] if by else [])]]
    if not by:
        commands.append(["prevalence", checked, "--reference", "gold", "--judged", "llm",
                         "--population", population])
        commands.append(["rho", "--from", checked, "--reference", "gold", "--judged", "llm",
                         "--population", population])
    hints = {"report": " (a codebook in long form, one row per item and code? give --by COL)",
             "prevalence": " (a codebook in long form? keep the rows of one code)",
             "rho": " (a codebook in long form? keep the rows of one code)"}
    for command in commands:
        ran = run(*command)
        assert (ran.returncode, ran.stdout) == (2, b""), command
        assert ran.stderr.decode() == "error: " + message.format(
            all=population, checked=checked, hint=hints[command[0]]) + "\n"


def test_item_ids_are_checked_only_where_both_files_have_them(tmp_path):
    population, checked = _files_with_ids(tmp_path, [f"d{i}" for i in range(300)],
                                          [f"d{i}" for i in range(60)])
    assert run("report", checked, "--reference", "gold", "--population", population,
               "--n-bootstrap", "20").returncode == 0
    ran = run("report", checked, "--reference", "gold", "--population", population,
              "--id", "llm")  # not an id, so repeated
    assert ran.returncode == 2 and " times: one row per item (" in ran.stderr.decode()
    ran = run("report", checked, "--reference", "gold", "--population", population,
              "--id", "key")
    assert ran.stderr.decode() == (f"error: {checked} has no item-id column 'key' (columns: "
                                   "item_id, llm, gold)\n")


def test_rho_takes_the_code_set_from_the_population_file(tmp_path):
    rng = np.random.default_rng(8)
    llm = (rng.random(1397) < 0.093).astype(int)
    gold = np.where(rng.random(200) < 0.05, 1 - llm[:200], llm[:200])
    population = write_csv(tmp_path / "all.csv", ["item_id", "llm"],
                           zip(range(1397), llm))
    checked = write_csv(tmp_path / "checked.csv", ["item_id", "llm", "gold"],
                        zip(range(200), llm[:200], gold))
    args = ["rho", "--from", checked, "--reference", "gold", "--judged", "llm",
            "--population", population, "--replicates", "100"]
    data = json.loads(run(*args, "--json").stdout)
    assert (data["ocs_length"], data["baserate"], data["baserate_source"]) == (
        1397, llm.sum() / 1397, "population")
    expected = velmara.rho_test(gold, llm[:200], population=llm.tolist(), replicates=100)
    assert data == expected.to_dict()
    assert (f"The code set is the population given: 1397 items, {float(llm.sum() / 1397)!r} "
            "of them" in " ".join(run(*args).stdout.decode().split()))
    ran = run(*args, "--ocs-length", "500")
    assert ran.stderr.decode() == ("error: rho: --population gives the code set's size and "
                                   "base rate; drop --baserate and --ocs-length\n")


def test_the_frames_reach_what_the_report_of_a_codebook_prints(tmp_path):
    import pandas as pd

    rng = np.random.default_rng(11)
    everything, checked = [], []
    for code, share in (("anger", 0.15), ("joy", 0.5)):
        a, b = (rng.random(800) < share).astype(int), (rng.random(800) < share).astype(int)
        everything += [[i, code, x, y] for i, (x, y) in enumerate(zip(a, b))]
        gold = np.where(rng.random(120) < 0.1, 1 - a[:120], a[:120])
        checked += [[i, code, x, y, g] for i, (x, y, g) in enumerate(zip(a, b, gold))]
    header = ["item_id", "code", "a", "b"]
    population = write_csv(tmp_path / "all.csv", header, everything)
    sample = write_csv(tmp_path / "checked.csv", [*header, "gold"], checked)
    report = json.loads(run("report", sample, "--reference", "gold", "--by", "code",
                            "--population", population, "--n-bootstrap", "50",
                            "--json").stdout)
    data = pd.DataFrame(checked, columns=[*header, "gold"]).drop(columns="item_id")
    every = pd.DataFrame(everything, columns=header).drop(columns="item_id")
    frame = velmara.evaluate_frame(data, "gold", ["a", "b"], by="code", population=every,
                                   n_bootstrap=50)
    metrics = frame[frame.metric != "prevalence"].drop(columns="pop_conf_level")
    prevalences = frame[frame.metric == "prevalence"]
    for part in report["codes"]:
        rows = metrics[metrics.code == part["code"]].drop(columns="code")
        pd.testing.assert_frame_equal(
            rows.reset_index(drop=True),
            pd.DataFrame(part["metrics"]).drop(columns="pop_conf_level"), check_dtype=False)
        shown = prevalences[prevalences.code == part["code"]]
        assert shown[["estimate", "ci_lo", "ci_hi"]].values.tolist() == [
            [section["estimate"], section["ci_lo"], section["ci_hi"]]
            for section in part["prevalence"]]
    pairs = velmara.compare_frame(data, "gold", ["a", "b"], by="code", n_bootstrap=50)
    assert pairs["code"].tolist() == ["anger", "joy"]
    assert pairs["pvalue_holm"].tolist() == [
        part["comparisons"][0]["pvalue_holm"] for part in report["codes"]]


@pytest.mark.parametrize("settings, message", [
    ({"N": 1000}, "evaluate_frame: population gives N and the base rates; drop N"),
    ({"by": "code", "population": {"a": [1, 0], "code": ["x", "x"]}},
     "evaluate_frame: population has no row of code 'y' in column 'code'"),
    ({"by": "code", "population": {"a": [1, 0]}},
     "evaluate_frame: population has no column 'code'; the columns are a"),
])
def test_evaluate_frame_refuses_a_population_it_cannot_use(settings, message):
    data = {"a": [1, 0, 1, 0], "gold": [1, 0, 0, 0], "code": ["x", "x", "y", "y"]}
    settings = {"population": {"a": [1, 0] * 10}, **settings}
    with pytest.raises(ValueError, match=f"^{message}$"):
        velmara.evaluate_frame(data, "gold", ["a"], n_bootstrap=10, **settings)
