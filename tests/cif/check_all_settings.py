#!/usr/bin/python3
"""Manual check of zelka-cif over every space-group setting that gemmi knows.

For each setting a CIF with one carbon atom on a general position is written,
turned into a job by zelka-cif and run by zelka; the cell contents and |F| of
the primary reflection in the listing are compared with a direct sum over all
operators of the setting (python3-gemmi: operators, IT92 f0, Cromer-Liberman
f', f'').  Usage: check_all_settings.py BUILD_DIR SCRATCH_DIR
"""
import cmath, math, os, re, subprocess, sys
import gemmi

build, scratch = sys.argv[1], sys.argv[2]
os.makedirs(scratch, exist_ok=True)
lam = 1.5
x0 = (0.1234, 0.2345, 0.3456)
hkl = (1, 2, 3)

def cell_for(sg):
    cs = sg.crystal_system_str()
    if cs == 'cubic': return (7, 7, 7, 90, 90, 90)
    if cs == 'tetragonal': return (7, 7, 9, 90, 90, 90)
    if cs in ('trigonal', 'hexagonal'):
        return (7, 7, 7, 70, 70, 70) if sg.ext == 'R' else (7, 7, 9, 90, 90, 120)
    if cs == 'orthorhombic': return (6, 7, 8, 90, 90, 90)
    if cs == 'monoclinic':
        axis = 'b'
        for op in sg.operations():
            d = [op.rot[i][i] for i in range(3)]
            if len(set(d)) == 2:  # one axis differs from the other two
                axis = 'abc'[[i for i in range(3) if d.count(d[i]) == 1][0]]
        return {'a': (6, 7, 8, 100, 90, 90), 'b': (6, 7, 8, 90, 100, 90), 'c': (6, 7, 8, 90, 90, 100)}[axis]
    return (6, 7, 8, 80, 85, 95)

bad = 0
count = 0
for sg in gemmi.spacegroup_table():
    ops = list(sg.operations())
    cell = cell_for(sg)
    name = re.sub(r'[^A-Za-z0-9]', '_', sg.xhm())
    path = os.path.join(scratch, name + '.cif')
    with open(path, 'w') as f:
        f.write('data_%s\n' % name)
        for t, v in zip(('length_a', 'length_b', 'length_c', 'angle_alpha', 'angle_beta', 'angle_gamma'), cell):
            f.write('_cell_%s %s\n' % (t, v))
        f.write('loop_\n_space_group_symop_operation_xyz\n')
        for op in ops: f.write("'%s'\n" % op.triplet())
        f.write('loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n'
                '_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n')
        f.write('C1 C %s %s %s 0\n' % x0)
    r = subprocess.run([build + '/zelka-cif', path, '--hkl', *map(str, hkl), '--radiation',
                        '%g 0.0003 1 %g 0.0003 0.5' % (lam, lam + 0.01), '--plot', path[:-4] + '.ps'],
                       capture_output=True, text=True)
    count += 1
    if r.returncode != 0:
        print('%-20s zelka-cif: %s' % (sg.xhm(), r.stderr.strip().splitlines()[-1])); bad += 1; continue
    job = r.stdout
    z = subprocess.run([build + '/zelka'], input=job, capture_output=True, text=True, cwd=scratch)
    m = re.search(r'C   :\s*(\d+) atoms', z.stdout)
    fm = re.search(r'fcalc\s+of the primary reflection:\s*([0-9.]+)', z.stdout)
    if not m or not fm:
        print('%-20s zelka listing incomplete (status %d)' % (sg.xhm(), z.returncode)); bad += 1; continue
    # direct sum
    uc = gemmi.UnitCell(*cell)
    stol = 0.5 / uc.calculate_d(list(hkl))
    f0 = gemmi.Element('C').it92.calculate_sf(stol * stol)
    fp, fpp = gemmi.cromer_liberman(6, 12398.4198 / lam)
    F = 0
    for op in ops:
        y = op.apply_to_xyz(list(x0))
        F += cmath.exp(2j * math.pi * sum(h * v for h, v in zip(hkl, y)))
    F = abs(F * complex(f0 + fp, fpp))
    fz = float(fm.group(1))
    ok = int(m.group(1)) == len(ops) and abs(F - fz) < 0.02 + 2e-3 * F
    if not ok:
        print('%-20s atoms %s/%d  |F| zelka %.2f direct %.2f' % (sg.xhm(), m.group(1), len(ops), fz, F)); bad += 1
print('%d settings, %d disagree' % (count, bad))
