#!/usr/bin/python3
"""Writes reference_positions.inc: where the Sun and the Moon stand for a few
stations at fixed instants, for ct_sky_test to check sky/positions.cpp against.

    /usr/bin/python3 tests/sky/make_reference.py [--astropy PATH]

Run it with Debian's /usr/bin/python3 and its python3-ephem and python3-astropy
packages. The table is committed: the build and the tests never run this.

What the table holds: apparent topocentric azimuth (from North through East)
and elevation in degrees, without refraction, from PyEphem (its libastro
theories: VSOP87 for the Sun, its own lunar theory for the Moon). PyEphem shares
no code with ERFA, which the positions under test come from.

Time scales. The positions under test take UT1 as UTC and TT as UTC + 37 s +
32.184 s (no leap second after 2017, which is all ERFA's table holds). PyEphem
instead takes its date as UT and adds its own Delta T model, which is 3 s too
large in 2024 and runs 14 s ahead of 69.184 s by 2035: the Moon, moving 0.55"
a second, would land up to 8" off for that alone. So PyEphem is handed the
instant moved back by the difference, which puts its TT where ours is, and the
observer's longitude moved east by the Earth's turn in that time, which puts
the local sidereal time back where it was. Both tools then agree on UT1 and TT
and differ only in their theories and reductions.

The cross-check: astropy (its built-in ephemeris, pressure 0, UT1 = UTC, no
IERS download, so polar motion from its bundled table or its 50-year mean for
later instants, a few tenths of an arcsecond at most). Astropy takes the Earth
from ERFA's epv00 and the Moon from ERFA's moon98, as the code under test does,
so it checks the reductions (parallax, aberration, precession-nutation, the
Earth's rotation) rather than the theories. The script stops with an error when
the two disagree by more than MAX_DISAGREEMENT_DEG on the sky for any row.
Measured with PyEphem 4.1.4 and astropy 5.2.1 over this table: at most 0.7"
for the Sun and 6.1" for the Moon (moon98 against libastro's lunar theory).
Without the Delta T correction above the Moon's was 14", past the bound: that
is why PyEphem's clock is moved, and why its figures, so corrected, are the
table.

--astropy PATH also writes astropy's figures, in the same form, to PATH.
"""
import argparse
import datetime
import math
import os
import sys
import warnings

import ephem
from astropy.utils import iers

iers.conf.auto_download = False
import astropy.units as u  # noqa: E402
from astropy.coordinates import AltAz, EarthLocation, get_body  # noqa: E402
from astropy.time import Time  # noqa: E402

MAX_DISAGREEMENT_DEG = 0.003

# TT - UTC from 2017 on: 37 leap seconds and TT - TAI.
TT_MINUS_UTC_S = 37 + 32.184
# The Earth's rotation rate against the stars, radians per second of UT1.
EARTH_TURN_RAD_PER_S = 2 * math.pi * 1.00273781191135448 / 86400

# name, geodetic latitude (North +), longitude (East +), degrees; height, metres.
STATIONS = [
    ("Berlin", 52.5200, 13.4050, 34.0),
    ("Sydney", -33.8688, 151.2093, 58.0),
    ("Tromso", 69.6496, 18.9560, 100.0),
    ("Mauna Kea", 19.8207, -155.4681, 4205.0),
    ("Singapore", 1.3521, 103.8198, 15.0),
]

# UTC; every station at every one of these.
INSTANTS = [
    "2024-01-15 06:30:00",
    "2024-06-21 12:00:00",
    "2025-03-20 18:45:00",
    "2025-10-05 02:10:00",
    "2026-08-12 21:30:00",
    "2027-02-28 09:15:00",
    "2028-11-03 15:40:00",
    "2030-04-17 00:20:00",
    "2031-07-09 04:55:00",
    "2033-01-22 13:05:00",
    "2034-09-30 19:50:00",
    "2035-12-31 23:30:00",
    # Past ERFA 2.0.0's leap-second horizon: flagged dubious, still computed.
    "2040-06-21 12:00:00",
]

# Besides those, for each station the first instant (in steps of two minutes
# from a start of its own) with the body between 0 and 1.5 degrees up: the Moon
# there is where its parallax, about 1 degree, is largest.
LOW_FROM = "2029-05-01 00:00:00"
LOW_STEP = datetime.timedelta(minutes=2)
LOW_STATION_SPACING = datetime.timedelta(days=37)
LOW_MAX_DEG = 1.5

BODIES = {"Sun": ephem.Sun, "Moon": ephem.Moon}


def utc(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S").replace(
        tzinfo=datetime.timezone.utc)


def ephem_azel(station, when, body_name):
    _, lat, lon, height = station
    ut = ephem.Date(when.replace(tzinfo=None))
    # See "Time scales" above: ephem's Delta T at the moved instant, iterated.
    shift_s = 0.0
    for _ in range(3):
        shift_s = ephem.delta_t(ephem.Date(ut - shift_s / 86400)) - TT_MINUS_UTC_S
    observer = ephem.Observer()
    observer.lat = math.radians(lat)
    observer.lon = math.radians(lon) + EARTH_TURN_RAD_PER_S * shift_s
    observer.elevation = height
    observer.pressure = 0
    observer.date = ephem.Date(ut - shift_s / 86400)
    body = BODIES[body_name]()
    body.compute(observer)
    return math.degrees(body.az) % 360.0, math.degrees(body.alt)


def astropy_azel(station, when, body_name):
    _, lat, lon, height = station
    location = EarthLocation.from_geodetic(lon * u.deg, lat * u.deg, height * u.m)
    time = Time(when.timestamp(), format="unix", scale="utc")
    time.delta_ut1_utc = 0.0
    frame = AltAz(obstime=time, location=location, pressure=0 * u.hPa)
    seen = get_body(body_name.lower(), time, location).transform_to(frame)
    return seen.az.deg % 360.0, seen.alt.deg


def sky_separation_deg(a, b):
    daz = (a[0] - b[0] + 180.0) % 360.0 - 180.0
    return math.hypot(daz * math.cos(math.radians(a[1])), a[1] - b[1])


def low_instant(station, body_name, start):
    when = start
    while True:
        elevation = ephem_azel(station, when, body_name)[1]
        if 0.0 < elevation < LOW_MAX_DEG:
            return when
        when += LOW_STEP


def cases():
    for station in STATIONS:
        for text in INSTANTS:
            for body_name in BODIES:
                yield station, utc(text), body_name
    for index, station in enumerate(STATIONS):
        start = utc(LOW_FROM) + index * LOW_STATION_SPACING
        for body_name in BODIES:
            yield station, low_instant(station, body_name, start), body_name


HEADER = """\
// Made by tests/sky/make_reference.py ({source}): apparent topocentric
// azimuth and elevation, degrees, without refraction, UT1 = UTC, TT = UTC +
// 69.184 s. Do not edit: run the script again.
// {{station, latitude, longitude, height m, UTC as Unix seconds, body, azimuth, elevation}}
"""


def row(station, when, body_name, azel):
    name, lat, lon, height = station
    return ('{{"{}", {:.4f}, {:.4f}, {:.1f}, {}, Body::{}, {:.6f}, {:.6f}}},  // {} UTC\n'.format(
        name, lat, lon, height, int(when.timestamp()), body_name, azel[0], azel[1],
        when.strftime("%Y-%m-%d %H:%M")))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--astropy", metavar="PATH", help="also write astropy's figures to PATH")
    args = parser.parse_args()

    # Expected and harmless here: ERFA's "dubious year" after 2026 and astropy's
    # polar motion beyond its bundled table.
    warnings.simplefilter("ignore")

    rows_ephem, rows_astropy = [], []
    worst = {name: (0.0, None) for name in BODIES}
    above = below = 0
    for station, when, body_name in cases():
        reference = ephem_azel(station, when, body_name)
        check = astropy_azel(station, when, body_name)
        separation = sky_separation_deg(reference, check)
        if separation > worst[body_name][0]:
            worst[body_name] = (separation, f"{station[0]} {when:%Y-%m-%d %H:%M}")
        if reference[1] > 0:
            above += 1
        else:
            below += 1
        rows_ephem.append(row(station, when, body_name, reference))
        rows_astropy.append(row(station, when, body_name, check))

    table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference_positions.inc")
    with open(table, "w") as out:
        out.write(HEADER.format(source="PyEphem " + ephem.__version__))
        out.writelines(rows_ephem)
    if args.astropy:
        with open(args.astropy, "w") as out:
            out.write(HEADER.format(source="astropy, for comparison"))
            out.writelines(rows_astropy)

    print(f"{len(rows_ephem)} rows, {above} with the body up, {below} below the horizon")
    failed = False
    for body_name, (separation, where) in worst.items():
        print(f'{body_name}: PyEphem and astropy differ by at most {separation * 3600:.2f}" ({where})')
        failed |= separation > MAX_DISAGREEMENT_DEG
    if failed:
        print(f"more than {MAX_DISAGREEMENT_DEG} degrees apart: look into it", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
