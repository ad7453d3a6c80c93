-- More regions; names are kept in capitals from this version on.
insert into dict_region (region_id, region_name) values (3, 'Odeska');
update dict_region set region_name = upper(region_name);
