#!/usr/bin/perl
# The yardstick for import: Perl XBase, a general dBASE library, appending
# records to the log in FOLDER in one process, memos included.  The records
# come parsed and converted already (bench/commands.py writes them from
# export --jsonl: code page 437 values, the stored dates and times, CR LF
# line breaks), one a line as NAME=VALUE pairs between tabs with \\, \t and
# \n escaped, so that what is timed is the library's appending alone and
# not a JSON parser written in Perl.
#
#   perl bench/xbase_append.pl FOLDER < records.tsv
use strict;
use warnings;
use XBase;

my $folder = shift or die "usage: xbase_append.pl FOLDER < records.tsv\n";
my $table = XBase->new("$folder/Q7k.DBF") or die XBase->errstr;
my @names = $table->field_names;
my $next = $table->last_record + 1;
my %unescape = ("\\" => "\\", "t" => "\t", "n" => "\r\n");

binmode STDIN, ":raw";
while (my $line = <STDIN>) {
  chomp $line;
  next unless length $line;
  my %values;
  for my $pair (split /\t/, $line) {
    my ($name, $value) = split /=/, $pair, 2;
    $value =~ s/\\(.)/$unescape{$1}/g;
    $values{$name} = $value;
  }
  $table->set_record($next++, map { $values{$_} // "" } @names) or die $table->errstr;
}
$table->close;
