#!/bin/sh
# Fills a new demo log with a few records, so browse and find have
# something to show on the first run.
set -e
tool=$1
dir=$2
cd "$dir"
NETNAME=demo "$tool" add FN01=A-100 "FN02=Printer jams on tray 2" FN03="Dana Miles" FN04="Acme Supplies" \
  --date 2026-12-14 --start 09:15 --stop 10:40 --memo "Cleaned the rollers and replaced the pick-up pad.
Tray 2 feeds again; asked Dana to watch it for a week." . >/dev/null
NETNAME=demo "$tool" add FN01=B-220 "FN02=Quarterly report review" FN03="Lee Park" FN04="Northwind Ltd" \
  --date 2026-12-15 --start 14:00 --stop 15:30 --memo "Went through the figures for the third quarter." . >/dev/null
NETNAME=demo "$tool" add FN01=A-101 "FN02=Network drive slow" FN03="Dana Miles" FN04="Acme Supplies" \
  --date 2026-12-18 --start 11:05 --stop 11:50 . >/dev/null
