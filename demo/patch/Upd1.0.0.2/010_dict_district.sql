-- Districts: a new dictionary of the demo program.
create table dict_district (
  district_id   number(5) not null,
  district_name varchar2(100) not null,
  constraint pk_dict_district primary key (district_id)
) tablespace tvl_dict;

insert into dict_district (district_id, district_name) values (1, 'Shevchenkivskyi');
insert into dict_district (district_id, district_name) values (2, 'Pecherskyi');
