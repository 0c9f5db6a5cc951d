mirrowby_add_test(test_account_rules unit/AccountRulesTest.cpp LABELS unit)
