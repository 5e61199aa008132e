#!/usr/bin/perl
# The driver from Perl's DBI through DBD::ODBC: placeholders, a transaction, text and numbers back.
use strict;
use warnings;
use DBI;

my $dbh = DBI->connect("dbi:ODBC:$ENV{VARN_ODBC_CONNECT}", undef, undef,
                       {RaiseError => 1, PrintError => 0, AutoCommit => 1});
$dbh->do("drop table if exists PL_T");
$dbh->do("create table PL_T(id int, name varchar(20), amount decimal(10,2))");
$dbh->begin_work;
my $ins = $dbh->prepare("insert into PL_T values (?, ?, ?)");
$ins->execute($_, "perl $_", $_ * 1.25) for 1 .. 3;
$dbh->commit;
my $rows = $dbh->selectall_arrayref("select id, name, amount from PL_T where id >= ? order by id",
                                    undef, 2);
my $got = join(";", map { join(",", @$_) } @$rows);
die "got $got\n" unless $got eq "2,perl 2,2.50;3,perl 3,3.75";
eval { $dbh->do("select * from PL_NO_SUCH") };
die "no error\n" unless $DBI::state eq "42S02";
print "perl ok\n";
