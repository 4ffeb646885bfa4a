#!/usr/bin/perl
# The yardstick for import: Perl XBase, a general dBASE library, appending
# the records of export --jsonl on standard input to the log in FOLDER in
# one process, memos included, with the same conversions import makes
# (UTF-8 to code page 437, ISO stamps to the stored dates and times, line
# breaks to CR LF).
#
#   perl bench/xbase_append.pl FOLDER < records.jsonl
use strict;
use warnings;
use Encode qw(encode decode);
use JSON::PP;
use XBase;

my $folder = shift or die "usage: xbase_append.pl FOLDER < records.jsonl\n";
my $table = XBase->new("$folder/Q7k.DBF") or die XBase->errstr;
my @names = $table->field_names;
my $json = JSON::PP->new;
my $next = $table->last_record + 1;

sub cp437 { my $text = shift; return defined $text ? encode("cp437", $text) : ""; }

# "2024-05-06T09:15" as "05/06/24" and "09:15".
sub stamp {
  my $iso = shift;
  return ("", "") unless defined $iso && $iso =~ /^(\d{4})-(\d\d)-(\d\d)(?:T(\d\d:\d\d))?/;
  return (sprintf("%s/%s/%02d", $2, $3, $1 % 100), $4 // "");
}

binmode STDIN, ":raw";
while (my $line = <STDIN>) {
  next unless $line =~ /\S/;
  my $r = $json->decode(decode("UTF-8", $line));
  my %values = map { $_ => cp437($r->{$_}) } grep { /^FN\d\d$/ } keys %$r;
  @values{"STARTDATE", "STARTTIME"} = stamp($r->{start});
  @values{"STOPDATE", "STOPTIME"} = stamp($r->{stop});
  $values{ELAPSETIME} = $r->{elapsed} // "";
  (my $memo = $r->{memo} // "") =~ s/\n/\r\n/g;
  $values{MEMOFLD} = cp437($memo);
  $table->set_record($next++, map { $values{$_} } @names) or die $table->errstr;
}
$table->close;
