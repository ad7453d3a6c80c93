-- Regions: a new dictionary of the demo program.
create table dict_region (
  region_id   number(5) not null,
  region_name varchar2(100) not null,
  constraint pk_dict_region primary key (region_id)
) tablespace tvl_dict;

insert into dict_region (region_id, region_name) values (1, 'Kyivska');
insert into dict_region (region_id, region_name) values (2, 'Lvivska');
