comment on table dict_region is 'Regions of the demo program';
