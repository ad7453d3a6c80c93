-- More districts; names are kept in capitals from this version on.
insert into dict_district (district_id, district_name) values (3, 'Podilskyi');
update dict_district set district_name = upper(district_name);
