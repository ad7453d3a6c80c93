comment on table dict_district is 'Districts of the demo program';
