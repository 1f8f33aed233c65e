"""Real tables that no one here wrote, each ranked by `mrmr rank` in one
command, as a new user would try them: scikit-learn's breast cancer, wine and
digits tables (label last, as scikit-learn writes them), R's mtcars and
Titanic written by R's own write.csv (row names, texts), and a fileset
simulated by plink1.9, ranked as dosages and as plink1.9's own --recode A
table of the same genotypes read as categories.

    real_tables_test.py MRMR

Every table must rank with status 0, one line per feature, the label of
delimited text named in a note on standard error; a continuous label must
be refused; the dosages of the fileset must give the picks and score bits of
plink1.9's table of them. Tables whose maker is not installed (R, plink1.9)
are left out with a note.
"""
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

MRMR = os.path.abspath(sys.argv[1])
failures = []
checks = 0


def run(args, folder):
    return subprocess.run([MRMR, "rank", "-q", *args], cwd=folder, capture_output=True, text=True)


def ranking_rows(stdout):
    lines = stdout.splitlines()
    assert lines and lines[0].startswith("rank\t"), stdout[:200]
    return [line.split("\t") for line in lines[1:]]


def check(name, condition, detail):
    global checks
    checks += 1
    if not condition:
        failures.append(f"{name}: {detail}")


def ranks(name, folder, args, features, label_note):
    """The table ranks whole, one row per feature, with the label's note."""
    result = run(args, folder)
    check(name, result.returncode == 0, f"status {result.returncode}: {result.stderr.strip()}")
    if result.returncode != 0:
        return None
    rows = ranking_rows(result.stdout)
    check(name, len(rows) == features, f"{len(rows)} picks, expected {features}")
    if label_note is not None:
        check(name, re.search(label_note, result.stderr) is not None,
              f"no note matching {label_note!r} in {result.stderr!r}")
    return rows


def sklearn_tables(folder):
    from sklearn import datasets

    for loader, classes in ((datasets.load_breast_cancer, 2), (datasets.load_wine, 3),
                            (datasets.load_digits, 10)):
        frame = loader(as_frame=True).frame  # the label last, named target
        name = loader.__name__.replace("load_", "")
        path = os.path.join(folder, f"{name}.csv")
        frame.to_csv(path, index=False)
        features = frame.shape[1] - 1
        ranks(name, folder, [path], features,
              rf"label: column {features + 1} \(target\): {classes} classes")
        # pandas' row names: a first column with an empty name, skipped.
        with_index = os.path.join(folder, f"{name}_index.csv")
        frame.to_csv(with_index)
        ranks(name + " with row names", folder, [with_index], features, r"row names")

    # A measured column as the label is refused, not cut into classes.
    result = run(["--label", "mean radius", os.path.join(folder, "breast_cancer.csv")], folder)
    check("continuous label", result.returncode != 0 and "continuous" in result.stderr,
          f"status {result.returncode}, {result.stderr.strip()!r}")


def r_tables(folder):
    if shutil.which("Rscript") is None:
        print("real_tables: Rscript not installed, R's tables left out")
        return
    script = (
        'write.csv(mtcars, "mtcars.csv");'
        't <- as.data.frame(Titanic);'
        'write.csv(t[rep(seq_len(nrow(t)), t$Freq), c("Class", "Sex", "Age", "Survived")],'
        ' "titanic.csv", row.names = FALSE)')
    subprocess.run(["Rscript", "-e", script], cwd=folder, check=True, capture_output=True)
    ranks("mtcars", folder, ["--label", "am", "mtcars.csv"], 10, r"label: column \d+ \(am\): 2 classes")
    ranks("titanic", folder, ["--label", "Survived", "titanic.csv"], 3,
          r"label: column 4 \(Survived\): 2 classes, 1490 and 711 samples")


def plink_tables(folder):
    if shutil.which("plink1.9") is None:
        print("real_tables: plink1.9 not installed, its fileset left out")
        return
    with open(os.path.join(folder, "sim.txt"), "w") as out:
        out.write("5 causal 0.1 0.4 2.0 2.0\n60 null 0.05 0.45 1.0 1.0\n")
    subprocess.run(["plink1.9", "--simulate", "sim.txt", "--simulate-ncases", "120",
                    "--simulate-ncontrols", "140", "--seed", "3", "--make-bed", "--out", "sim"],
                   cwd=folder, check=True, capture_output=True)
    subprocess.run(["plink1.9", "--bfile", "sim", "--recode", "A", "--out", "sim"],
                   cwd=folder, check=True, capture_output=True)
    bed = ranks("plink additive", folder, ["-e", "additive", "--bfile", "sim"], 65, None)
    # The .raw table: FID IID PAT MAT SEX PHENOTYPE, then one 0/1/2 column
    # per marker, counting its A1 allele (the .bim file's first allele).
    with open(os.path.join(folder, "sim.raw")) as raw:
        header = raw.readline().split()
        rows = [line.split() for line in raw]
    markers = header[6:]
    with open(os.path.join(folder, "sim_raw.csv"), "w") as out:
        out.write(",".join(["PHENOTYPE"] + markers) + "\n")
        for row in rows:
            out.write(",".join([row[5]] + row[6:]) + "\n")
    names = ",".join(markers)
    table = ranks("plink --recode A as categories", folder,
                  ["--label", "PHENOTYPE", "--categorical", names, "sim_raw.csv"], 65, r"label")
    if bed is not None and table is not None:
        # Same picks and score bits; the names differ by the allele suffix.
        bed_picks = [(row[2], row[3], row[4]) for row in bed]
        table_picks = [(re.sub(r"_[^_]+$", "", row[2]), row[3], row[4]) for row in table]
        check("additive .bed against --recode A", bed_picks == table_picks,
              f"first picks {bed_picks[:3]} and {table_picks[:3]}")


with tempfile.TemporaryDirectory() as folder:
    sklearn_tables(folder)
    r_tables(folder)
    plink_tables(folder)

for failure in failures:
    print("FAILED", failure)
print(f"{checks - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
