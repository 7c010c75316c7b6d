"""The MSCD and its self part of a dump (id type q xu yu zu, sorted by id),
summed here over every origin from their definitions, against the
MSD_<dataout>.mscd that msd --conductivity wrote.

    python3 bench/mscd_check.py salt.dump MSD_salt.mscd
"""
import sys


def frames_of(path):
    lines = open(path).read().split("\n")
    frames, i = [], 0
    while i < len(lines):
        if not lines[i].startswith("ITEM: TIMESTEP"):
            i += 1
            continue
        n = int(lines[i + 3])
        names = lines[i + 8].split()[2:]
        q, x = names.index("q"), [names.index(c) for c in ("xu", "yu", "zu")]
        ions = [l.split() for l in lines[i + 9:i + 9 + n]]
        frames.append([(float(r[q]), [float(r[c]) for c in x]) for r in ions])
        i += 9 + n
    return frames


def main(dump, table):
    frames = frames_of(dump)
    count = len(frames)
    dipole = [[sum(q * r[a] for q, r in f) for a in range(3)] for f in frames]
    rows = [list(map(float, l.split())) for l in open(table).read().split("\n")[1:] if l]
    worst = [0.0, 0.0]
    for lag, row in enumerate(rows):  # every lag, in order
        if lag == 0:
            continue
        mscd = sum(sum((dipole[t + lag][a] - dipole[t][a]) ** 2 for a in range(3))
                   for t in range(count - lag)) / (count - lag)
        self = sum(frames[0][i][0] ** 2 *
                   sum(sum((frames[t + lag][i][1][a] - frames[t][i][1][a]) ** 2 for a in range(3))
                       for t in range(count - lag)) / (count - lag)
                   for i in range(len(frames[0])))
        worst[0] = max(worst[0], abs(row[1] - mscd) / mscd)
        worst[1] = max(worst[1], abs(row[2] - self) / self)
    print("%d frames; largest relative difference: mscd %.2e, self part %.2e" % (count, *worst))


if __name__ == "__main__":
    main(*sys.argv[1:3])
